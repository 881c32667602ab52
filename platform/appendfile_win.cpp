#include "appendfile.h"

#include "guardedfile.h"

#include <QFile>

namespace kf {

std::optional<QString> appendWhole(const QString& path, const std::function<QByteArray(bool empty)>& bytes)
{
    // The same checks as every file the program writes, without a size limit:
    // the record only grows.
    const WriteRefusal refusal = writeRefusal(path, -1);
    if (refusal != WriteRefusal::None)
        return writeRefusalText(refusal);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return file.errorString();
    const qint64 before = file.size();
    const QByteArray data = bytes(before == 0);
    if (file.write(data) == data.size())
        return std::nullopt;
    const QString why = file.errorString();
    file.resize(before);
    return why;
}

}  // namespace kf

#include "appendfile.h"

#include "guardedfile.h"

#include <QFile>

namespace kf {

std::optional<QString> appendWhole(const QString& path, const std::function<QByteArray(bool empty)>& bytes,
                                   Millis lockWait)
{
    // The same checks as every file the program writes, without a size limit:
    // the record only grows.
    const WriteRefusal refusal = writeRefusal(path, -1);
    if (refusal != WriteRefusal::None)
        return writeRefusalText(refusal);
    // A spreadsheet that has the file open refuses every open for writing
    // (a sharing violation) until it lets go: tried again up to the bound.
    constexpr Millis kOpenRetry{50};
    const uint32_t since = appClock().tickCount();
    QFile file(path);
    while (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
        if (runStopSignal() != 0 || Millis(ticksSince(since, appClock().tickCount())) >= lockWait)
            return file.errorString();
        appClock().pumpExternal(kOpenRetry);
    }
    const qint64 before = file.size();
    QByteArray data = bytes(before == 0);
    char last = '\n';
    if (before > 0 && (!file.seek(before - 1) || !file.getChar(&last) || last != '\n'))
        data.prepend("\r\n");
    if (file.write(data) == data.size())
        return std::nullopt;
    const QString why = file.errorString();
    file.resize(before);
    return why;
}

}  // namespace kf

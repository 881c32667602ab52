#include "textcodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kf {

QString fromAnsi(const QByteArray& bytes)
{
    QStringDecoder decode(QStringConverter::System);
    return decode(bytes);
}

QByteArray toAnsi(const QString& text)
{
    QStringEncoder encode(QStringConverter::System);
    return encode(text);
}

}  // namespace kf

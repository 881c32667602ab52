/*
 * Masks a secret; an empty one would match between all characters.
 */
#include "wifijoin.h"

namespace kf {

QString withoutSecret(QString text, const QString& secret)
{
    if (!secret.isEmpty())
        text.replace(secret, QStringLiteral("***"));
    return text;
}

}  // namespace kf

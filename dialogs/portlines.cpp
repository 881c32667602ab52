/*
 * Turns a port list line back into its port name; a line without "(" counts as the name.
 */
#include "portlines.h"

namespace kf {

QString portNameOfLine(const QString& line)
{
    const qsizetype open = line.indexOf(QLatin1Char('('));
    return open < 0 ? line : line.left(open);
}

}  // namespace kf

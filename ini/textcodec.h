#pragma once

#include <QByteArray>
#include <QString>

namespace kf {

// The one place where bytes of the system's code page (settings file, tool
// output, paths) become text and back. On Linux that is the locale's
// encoding (UTF-8); on Windows the ANSI code page.
QString fromAnsi(const QByteArray& bytes);
QByteArray toAnsi(const QString& text);

}  // namespace kf

#pragma once

#include <QString>
#include <cstdio>

namespace kf {

// Writes text to a standard stream as it should read there, and flushes it.
// Linux: UTF-8. Windows: a console gets the characters themselves, whatever
// its code page (a Western one would turn every Japanese character into
// "?"); a pipe or a file gets UTF-8.
void printText(FILE* out, const QString& text);

// A terminal (a console) that shows a carriage return as a redraw of the
// line; a pipe or a file keeps every redraw as text.
bool isTerminal(FILE* out);

}  // namespace kf

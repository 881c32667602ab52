#pragma once

#include <QString>
#include <cstdio>

namespace kf {

// Writes text to a standard stream as it should read there, and flushes it.
// Linux: UTF-8. Windows: a console gets the characters themselves, whatever
// its code page (a Western one would turn every Japanese character into
// "?"); a pipe or a file gets UTF-8.
void printText(FILE* out, const QString& text);

// Whether the stream is a terminal (a console on Windows) a person reads,
// not a file or a pipe.
bool isTerminal(FILE* out);

}  // namespace kf

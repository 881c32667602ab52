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

// The Windows build is a program for the windows: a double-click gives it no
// console, and it is given none when started from one. It is then attached
// to the console of the command line that started it, when there is one, so
// that Ctrl+C, Ctrl+Break and the console's close reach it. Its standard
// streams stay those it was handed (a pipe, a file); only those it was not
// handed go to that console. Elsewhere the streams are always there and the
// terminal's signals always arrive, and this does nothing.
void useStartingConsole();

}  // namespace kf

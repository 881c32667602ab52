/*
 * Holds both ends of a pipe in one process, so that code reading a FILE* can be fed text by the
 * test; each send is flushed at once, and closing the writer lets the reader meet end of file.
 */
#pragma once

#include <QtGlobal>
#include <cstdio>
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kf::test {

// An anonymous pipe as C streams: what the test writes, `in` reads.
class Pipe {
public:
    Pipe()
    {
        int fds[2] = {-1, -1};
#ifdef Q_OS_WIN
        const bool made = _pipe(fds, 4096, _O_BINARY) == 0;
        in = made ? _fdopen(fds[0], "rb") : nullptr;
        out_ = made ? _fdopen(fds[1], "wb") : nullptr;
#else
        const bool made = ::pipe(fds) == 0;
        in = made ? ::fdopen(fds[0], "rb") : nullptr;
        out_ = made ? ::fdopen(fds[1], "wb") : nullptr;
#endif
    }
    ~Pipe()
    {
        closeWriter();
        if (in)
            std::fclose(in);
    }
    void send(const char* text)
    {
        std::fputs(text, out_);
        std::fflush(out_);
    }
    void closeWriter()
    {
        if (out_)
            std::fclose(out_);
        // Cleared so that the destructor's own call does not close the stream twice.
        out_ = nullptr;
    }

    FILE* in = nullptr;

private:
    FILE* out_ = nullptr;
};

}  // namespace kf::test

#include "appendfile.h"

#include "guardedfile.h"

#include <QDir>
#include <QFileInfo>
#include <qt_windows.h>

namespace kf {

namespace {
// The system's own words for its error (Japanese on a Japanese Windows).
QString systemReason(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString reason = n ? QString::fromWCharArray(text, int(n)).trimmed() : QStringLiteral("error %1").arg(error);
    LocalFree(text);
    return reason;
}

// The appenders of every program take turns on one byte far past any end a
// record reaches: a lock there keeps out no reader of the file (a
// spreadsheet, a copy).
constexpr DWORD kTurnOffsetHigh = 0x7FFFFFFF;
constexpr Millis kRetry{50};

struct Handle {
    HANDLE h;
    ~Handle() { CloseHandle(h); }
};

// Tries `attempt` until it succeeds, fails for another reason than `busy`,
// the wait reaches `lockWait` or a stop signal comes; the loop runs meanwhile.
template <typename Attempt>
DWORD retryWhileBusy(Attempt attempt, DWORD busy, Millis lockWait)
{
    const uint32_t since = appClock().tickCount();
    for (;;) {
        if (attempt())
            return ERROR_SUCCESS;
        const DWORD error = GetLastError();
        if (error != busy || runStopSignal() != 0 || Millis(ticksSince(since, appClock().tickCount())) >= lockWait)
            return error;
        appClock().pumpExternal(kRetry);
    }
}

std::optional<QString> appendLocked(HANDLE h, const std::function<QByteArray(bool empty)>& bytes)
{
    // At the end as it is now that no other appender writes.
    LARGE_INTEGER before{};
    if (!SetFilePointerEx(h, LARGE_INTEGER{}, &before, FILE_END))
        return systemReason(GetLastError());
    QByteArray data = bytes(before.QuadPart == 0);
    // A last line without its end gets one first.
    if (before.QuadPart > 0) {
        LARGE_INTEGER last{};
        last.QuadPart = before.QuadPart - 1;
        char c = '\n';
        DWORD read = 0;
        if (!SetFilePointerEx(h, last, nullptr, FILE_BEGIN) || !ReadFile(h, &c, 1, &read, nullptr) || read != 1 ||
            c != '\n')
            data.prepend("\r\n");
        SetFilePointerEx(h, before, nullptr, FILE_BEGIN);
    }
    DWORD written = 0;
    const bool ok = WriteFile(h, data.constData(), DWORD(data.size()), &written, nullptr) != 0;
    if (ok && written == DWORD(data.size()))
        return std::nullopt;
    QString why = ok ? QStringLiteral("途中まで") : systemReason(GetLastError());
    // A cut line is taken out again, so it never runs into the next one.
    if (written > 0 && !(SetFilePointerEx(h, before, nullptr, FILE_BEGIN) && SetEndOfFile(h)))
        why += QStringLiteral("、途中までの行が残っています");
    return why;
}
}  // namespace

std::optional<QString> appendWhole(const QString& path, const std::function<QByteArray(bool empty)>& bytes,
                                   Millis lockWait)
{
    // The same checks as every file the program writes, without a size limit:
    // the record only grows.
    const WriteRefusal refusal = writeRefusal(path, -1);
    if (refusal != WriteRefusal::None)
        return writeRefusalText(refusal);
    // Opened as it stands, a link or a junction put there since included
    // (never followed). A spreadsheet that has the file open refuses every
    // open for writing (a sharing violation) until it lets go: tried again
    // up to the bound.
    const std::wstring native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
    HANDLE h = INVALID_HANDLE_VALUE;
    const DWORD opened = retryWhileBusy(
        [&] {
            h = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            return h != INVALID_HANDLE_VALUE;
        },
        ERROR_SHARING_VIOLATION, lockWait);
    if (opened != ERROR_SUCCESS)
        return systemReason(opened);
    const Handle closer{h};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info))
        return systemReason(GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return writeRefusalText(WriteRefusal::Link);
    if (GetFileType(h) != FILE_TYPE_DISK)
        return writeRefusalText(WriteRefusal::NotRegular);
    // The check for an empty file and the append that follows belong together.
    OVERLAPPED turn{};
    turn.OffsetHigh = kTurnOffsetHigh;
    const DWORD locked = retryWhileBusy(
        [&] { return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &turn) != 0; },
        ERROR_LOCK_VIOLATION, lockWait);
    if (locked != ERROR_SUCCESS)
        return systemReason(locked);
    const auto why = appendLocked(h, bytes);
    UnlockFileEx(h, 0, 1, 0, &turn);
    return why;
}

}  // namespace kf

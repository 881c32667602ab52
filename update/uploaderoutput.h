#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace kf {

// What a terminal shows of a tool's output. LF (or CR LF) ends a line; a
// lone CR, as a progress bar is redrawn, returns to the start of the line
// and overwrites it. Chunks may cut a line, or a CR LF, anywhere.
class TerminalText {
public:
    struct Update {
        QStringList finished; // lines the chunk ended, as shown
        QString open;         // the line still being written, as shown now
    };
    Update feed(const QString& chunk);
    QString openLine() const;

private:
    QString pending_; // raw text since the last line end
};

// The last percentage ("45%", 0..100) on a line, as the uploaders' progress
// bars print it.
std::optional<int> progressPercent(const QString& line);

struct UploadProgress {
    int percent = 0;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    std::optional<int> secondsLeft; // known once some of the image has gone
};

// "45%  710 / 1,579 KB  残り 12 秒"
QString progressText(const UploadProgress& progress);

// Follows an uploader's output for its progress. The uploader prints only the
// percentage; the bytes come from the image's size and the time left from the
// pace since the first figure.
class ProgressTracker {
public:
    explicit ProgressTracker(qint64 imageBytes) : imageBytes_(imageBytes) {}
    // The progress after this chunk, when the chunk changed the percentage.
    std::optional<UploadProgress> feed(const QString& chunk, uint32_t nowMs);

private:
    UploadProgress at(int percent, uint32_t nowMs) const;

    qint64 imageBytes_;
    QString tail_;
    std::optional<uint32_t> firstFigureAt_;
    int firstPercent_ = 0;
    int percent_ = -1;
};

// Why an upload failed, as far as the uploader's output and the run tell.
enum class UploadFailure {
    None,
    PasswordRefused,        // the board answered the authentication with a refusal
    NoInvitationAnswer,     // the board never answered the invitation
    NoAuthenticationAnswer, // the board answered the invitation but not the authentication
    NoConnectBack,          // authenticated, but the board never connected back to the PC
    TransferBroken,         // the connection broke during the transfer or before the result
    ListenFailed,           // the uploader could not open its port on the PC
    UploaderNotStarted,     // the system could not run the uploader
    UploaderCrashed,        // the uploader itself ended with an exception
    NotOnAccessPoint,       // the board never saw the PC join its access point
    ImageNotWritten,        // the image file for the uploader could not be written
    // What the run itself shows, beyond the uploader's output.
    UploaderExited,         // the uploader ended with a non-zero code and no result
    UploaderSignalled,      // the uploader ended through a signal and no result
    UploaderNotFinished,    // the uploader still ran when the upload window closed
    UploaderReportedError,  // the uploader printed an error word, the board reported OK
    BoardRefusedImage,      // the board reported "BR"
    NoReport,               // the uploader ended well, the board never reported
    VersionMismatch,        // the board reads back another version than the one written
    VersionOtherFamily,     // ... one of another firmware family: this tool cannot write it any more
    VersionUnread,          // the board's version could not be read back
    PortLost,               // the serial line to the board is gone
    BoardAddressUnusable,   // the board reported an address that names no one host
};

// The uploader's complete output → the cause it shows. The first row of one
// table that matches wins; output that matches no row gives None.
UploadFailure classifyUploaderOutput(const QString& output);

// Where the uploader says it listens for the board ("Starting on ADDR:PORT");
// the public uploader says so only with its debug option.
struct ListenPoint {
    QString address;
    uint16_t port = 0;
};
std::optional<ListenPoint> listenPointInOutput(const QString& output);

// What the cause line names.
struct CauseFacts {
    QString ssid;        // the board's access point
    QString pcAddress;   // the PC's address the board connects back to
    uint16_t pcPort = 0; // the port the uploader listened on
    QString uploaderPath;
    QString imagePath;
    int exitCode = 0;    // the uploader's exit code, or the signal that ended it
    int seconds = 0;     // how long the board or the uploader was waited for
    QString foundVersion = {};    // read back from the board
    QString carriedVersion = {};  // the version written
    QString port = {};            // the board's serial port ("COM7")
    QString boardAddress = {};    // the address the board reported for its update
};

// One log line naming the cause for the technician; empty for None.
QString failureCauseLine(UploadFailure cause, const CauseFacts& facts);

}  // namespace kf

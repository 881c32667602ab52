/*
 * Checks what is read out of an uploader's text output: the cause of a failure, the listen point,
 * the progress and the lines a terminal would show. Recorded runs go whole through
 * classifyUploaderOutput and listenPointInOutput, and in pieces through a ProgressTracker, because
 * a process delivers its output cut at arbitrary places. ProgressTracker and TerminalText carry
 * state from one feed to the next, so one object must receive the pieces of a run in order. The
 * remaining tests cover the texts made from these results for the user.
 */
#include "uploaderoutput.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kf;

namespace {
// A recorded output, as the tool read it (standard output and error together).
QString recorded(const char* name)
{
    QFile f(QStringLiteral(KF_UPLOADER_DATA "/") + QLatin1String(name));
    // A missing recording comes back as a marker text instead of an empty string, so a caller can
    // tell it from a run that printed nothing.
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing recording %1>").arg(QLatin1String(name));
    return QString::fromUtf8(f.readAll());
}

// Feeds text in pieces of `size` characters, a tick of `stepMs` apart.
std::vector<UploadProgress> progressOf(const QString& output, qint64 imageBytes, int size,
                                       uint32_t stepMs = 10)
{
    ProgressTracker tracker(imageBytes);
    std::vector<UploadProgress> seen;
    uint32_t now = 0;
    // The last piece may be shorter: 20 characters in sevens give 7, 7 and 6. A feed that brings
    // no new figure returns nothing and is left out, but the clock still advances.
    for (qsizetype at = 0; at < output.size(); at += size, now += stepMs)
        if (const auto p = tracker.feed(output.mid(at, size), now))
            seen.push_back(*p);
    return seen;
}
}  // namespace

// The uploader's output → cause table, against real runs of the public
// uploader and of ours, and the system's own complaints.
TEST(UploaderOutput, RecordedOutputsShowTheirCause)
{
    struct Case {
        const char* recording;
        UploadFailure cause;
    };
    const Case cases[] = {
        {"public-success.txt", UploadFailure::None},
        {"public-wrong-password.txt", UploadFailure::PasswordRefused},
        {"public-no-answer.txt", UploadFailure::NoInvitationAnswer},
        {"public-no-connect-back.txt", UploadFailure::NoConnectBack},
        {"public-unanswered-authentication.txt", UploadFailure::NoAuthenticationAnswer},
        {"kf-espota-success.txt", UploadFailure::None},
        {"kf-espota-wrong-password.txt", UploadFailure::PasswordRefused},
        {"kf-espota-no-answer.txt", UploadFailure::NoInvitationAnswer},
        {"kf-espota-no-connect-back.txt", UploadFailure::NoConnectBack},
        {"shell-uploader-missing.txt", UploadFailure::UploaderNotStarted},
        {"python-script-missing.txt", UploadFailure::UploaderNotStarted},
        {"public-image-missing.txt", UploadFailure::UploaderCrashed},
    };
    for (const Case& c : cases) {
        const QString output = recorded(c.recording);
        // Stops here when the file is absent; otherwise the marker text would be classified and
        // reported as a wrong cause.
        ASSERT_FALSE(output.startsWith("<missing")) << c.recording;
        EXPECT_EQ(classifyUploaderOutput(output), c.cause) << c.recording;
    }
}

TEST(UploaderOutput, ListenPointIsReadWhereTheUploaderNamesIt)
{
    const auto ours = listenPointInOutput(recorded("kf-espota-no-connect-back.txt"));
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->address, "127.0.0.2");
    EXPECT_NE(ours->port, 0);
    // The public uploader names it only with its debug option.
    EXPECT_FALSE(listenPointInOutput(recorded("public-no-connect-back.txt")));
    // A port has 16 bits, so 99999 is above the highest, 65535, and the whole listen point is
    // rejected rather than cut down to fit.
    EXPECT_FALSE(listenPointInOutput("Starting on 127.0.0.1:99999"));
}

TEST(UploaderOutput, RecordedProgressClimbsToTheWholeImageInAnyChunking)
{
    constexpr qint64 kImage = 200000;
    for (const char* name : {"public-success.txt", "kf-espota-success.txt"}) {
        const QString output = recorded(name);
        // Size 1 splits every figure between feeds, while 2049 can put many figures into one, of
        // which a feed reports at most one.
        for (const int size : {1, 7, 80, 2049}) {
            const auto seen = progressOf(output, kImage, size);
            // Two reports are the least that can show a climb, and the assertion also guards the
            // back() calls below against an empty vector.
            ASSERT_GE(seen.size(), 2u) << name << " " << size;
            // Strictly greater, not equal: a percentage that is printed again must not be reported
            // again.
            for (size_t i = 1; i < seen.size(); ++i)
                EXPECT_GT(seen[i].percent, seen[i - 1].percent) << name << " " << size;
            EXPECT_EQ(seen.back().percent, 100) << name;
            EXPECT_EQ(seen.back().bytesDone, kImage) << name;
            EXPECT_EQ(seen.back().secondsLeft, 0) << name;
        }
    }
}

TEST(UploaderOutput, OutputWithoutFiguresGivesNoProgress)
{
    EXPECT_TRUE(
        progressOf("Sending invitation to 127.0.10.1 \nAuthenticating...OK\nUploading......\n", 1000, 5)
            .empty());
}

TEST(UploaderOutput, TimeLeftFollowsThePaceSinceTheFirstFigure)
{
    ProgressTracker tracker(1000);
    // The first figure only sets the starting point, 10 % at 5000 ms. There is no pace yet, hence
    // no time left.
    EXPECT_EQ(tracker.feed("Authenticating...OK\n\rUploading: [ ] 10% ", 5000)->secondsLeft, std::nullopt);
    EXPECT_EQ(tracker.feed("\rUploading: [ ] 10% ", 5500), std::nullopt); // no change
    const auto quarter = tracker.feed("\rUploading: [=] 25% ", 6500);
    ASSERT_TRUE(quarter);
    // That is 0.1 s per percent, so 7.5 s remain and are given as 8. The repeated 10 % at 5500 did
    // not move the start, or the pace would come from 1.0 s.
    EXPECT_EQ(quarter->secondsLeft, 8); // 15 % took 1.5 s, 75 % to go
    EXPECT_EQ(quarter->bytesDone, 250);
    EXPECT_EQ(tracker.feed("\rUploading: [====] 100% Done...\r\n", 9000)->secondsLeft, 0);
}

TEST(UploaderOutput, ProgressTextNamesPercentBytesAndTimeLeft)
{
    // Sizes are divided by 1024 and rounded up: 727040 is exactly 710, 80000 is 78.1 and shows as
    // 79, 1616880 is just under 1579. From a minute on, the time is split, 75 s into 1 minute 15;
    // without a time that part is dropped.
    EXPECT_EQ(progressText({45, 727040, 1616880, 12}), "45%  710 / 1,579 KB  残り 12 秒");
    EXPECT_EQ(progressText({5, 80000, 1616880, 75}), "5%  79 / 1,579 KB  残り 1 分 15 秒");
    EXPECT_EQ(progressText({0, 0, 1616880, std::nullopt}), "0%  0 / 1,579 KB");
}

TEST(TerminalText, LinesAreShownAsATerminalShowsThem)
{
    struct Case {
        std::vector<const char*> chunks;
        QStringList finished;
        QString open;
    };
    const Case cases[] = {
        {{"a\nb", "c\n"}, {"a", "bc"}, ""},
        {{"abc\r", "\n", "d"}, {"abc"}, "d"}, // CR LF cut between chunks
        {{"abcdef\rXY"}, {}, "XYcdef"},       // a CR overwrites, it does not erase
        {{"\r10% ", "\r20% ", "\r100% Done\r\n"}, {"100% Done"}, ""},
        {{"Uploading", "...", ".\n"}, {"Uploading...."}, ""}, // dots stay on their line
    };
    for (const Case& c : cases) {
        // One object per row, since the open line and a CR at the end of a chunk must be
        // remembered until the next chunk.
        TerminalText t;
        QStringList finished;
        TerminalText::Update last;
        for (const char* chunk : c.chunks) {
            last = t.feed(QString::fromLatin1(chunk));
            // An update holds only the lines its own chunk finished, so they are collected,
            // whereas the open line counts as it stands after the last chunk.
            finished += last.finished;
        }
        EXPECT_EQ(finished, c.finished) << c.chunks.front();
        EXPECT_EQ(last.open, c.open) << c.chunks.front();
    }
}

TEST(TerminalText, PercentIsTheLastFigureUpToAHundred)
{
    EXPECT_EQ(progressPercent("Uploading: [====      ] 45% "), 45);
    EXPECT_EQ(progressPercent("Uploading: [==========] 100% Done..."), 100);
    EXPECT_EQ(progressPercent("5% of 10%"), 10);
    // A figure above the range is refused as a whole; reading only its last digits would give a
    // false 50.
    EXPECT_EQ(progressPercent("1250%"), std::nullopt);
    EXPECT_EQ(progressPercent("no figure"), std::nullopt);
}

TEST(UploaderOutput, CauseLineNamesWhatTheTechnicianChecks)
{
    const CauseFacts f{"XB-RM31-OTA", "192.168.4.2", 40123, "/opt/esp/espota.py", "/x/UOf.bin"};
    struct Case {
        UploadFailure cause;
        std::vector<const char*> named;
    };
    const Case cases[] = {
        {UploadFailure::PasswordRefused, {"パスワード", "「設定」→「パスワード設定」"}},
        {UploadFailure::NoInvitationAnswer, {"アクセスポイント「XB-RM31-OTA」"}},
        {UploadFailure::NoConnectBack, {"192.168.4.2 ポート 40123", "ファイアウォール"}},
        {UploadFailure::UploaderNotStarted, {"/opt/esp/espota.py", "起動できませんでした"}},
        {UploadFailure::ImageNotWritten, {"/x/UOf.bin"}},
        {UploadFailure::NotOnAccessPoint, {"XB-RM31-OTA"}},
    };
    for (const Case& c : cases) {
        const QString line = failureCauseLine(c.cause, f);
        EXPECT_TRUE(line.startsWith("原因: ")) << line.toStdString();
        // The cause stays on one line here; causeSentences breaks it up for the result window.
        EXPECT_FALSE(line.contains('\n'));
        for (const char* text : c.named)
            EXPECT_TRUE(line.contains(QString::fromUtf8(text))) << line.toStdString();
    }
    EXPECT_TRUE(failureCauseLine(UploadFailure::None, f).isEmpty());
    // With empty facts the text still has to be usable, so a placeholder stands where the address
    // would be.
    EXPECT_TRUE(failureCauseLine(UploadFailure::NoConnectBack, {}).contains("(不明)"));
}

/*
 * Takes the whole identification through its possible ends and checks the result code, the message
 * shown and the lines left in the log. The checks run in a fixed order: the program's own path,
 * then the uploader file, and only then the port, the search for the board, its ROM version, its
 * model name and its target ID. A failure ends the run at that point, so the early ones must leave
 * the port window unopened and the link null. Dialogs and questions are answered from queues in
 * the bench, which therefore have to be filled before IdentifyBoard is called.
 */
#include "identification.h"
#include "selectespota.h"
#include "droplineedit.h"
#include "input1.h"
#include "simbench.h"
#include "scriptfile.h"
#include "uploaderfile.h"

#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

using namespace kf;
using kf::test::SimBench;

namespace {
// The expected texts are spelled out here and not taken from the program, so a changed wording
// makes the tests fail.
const QString kUnsupported = "対応外のI/Fボードです。\n\nお使いのI/Fボード対応のツールをお使いください。";
const QString kFirmwareFault = "ファームウェアの異常を検出しました。\n\n接続の確認およびソフトと接続製品を再起動してください。";
const QString kNotFound = "I/Fボードの接続を確認できませんでした。\n\n接続と設定の確認およびソフトと接続製品を再起動してください。";
const QString kModelUnread = "モデル名を認識できませんでした。\n\n接続の確認およびソフトと接続製品を再起動してください。";
// A board that was not found or did not answer: the message names the port.
const QString kAtPort = "\n\nポート: COM1";
// The reason added to the general text names the version read, the version of the firmware to be
// written and the port.
const QString kOtherFamily = "\n\nI/FボードのROMバージョン「1050DLK01」は、このツールが書き込むファームウェア「1050DLK00」と"
                             "系列が異なります（ポート: COM1）。";

using kf::test::kUploaderFileName;
// The suffix is the platform's, so the bundled file is looked for under the name it has on the
// system running the test.
const QString kBundledName = "kf-espota" + kf::test::kProgramSuffix;

QString makeUploader(SimBench& b)
{
    return test::makeUploaderFile(b.dir.path());
}
}  // namespace

// A row whose message is empty expects a run without any box. The rows share one uploader set-up,
// so the board's options and the chosen model alone make the difference.
TEST(Identification, ScenariosEndWithTheirMessage)
{
    struct Case {
        const char* name;
        std::vector<const char*> options;
        // Selects the accepted model: 0 takes XB-RM32, 1 takes XB-RM31 and 2 takes any name. The
        // comparison is not exact, as "XB-RM31 rev.B" passes with 1.
        int selectModel;
        IdentifyResult result;
        QString message;
        QString caption;
        QString forcedLine;  // the line the failure leaves in the log whatever the switch
    };
    // The version rows show what a family is: with firmware 1050DLK00, boards 1040DLK00 and
    // 2000DLK00 pass but 1050DLK01 does not, so the part after DLK decides and the leading number
    // is ignored. A bare "DLK" lacks that part and is refused, not treated as unread.
    const Case cases[] = {
        {"healthy board", {}, 1, IdentifyResult::Identified, {}, {}, "DLK-ModelName : XB-RM31 rev.B"},
        {"other family number", {"rom=2000DLK00"}, 1, IdentifyResult::Identified, {}, {}, "DLK-ROMVer : 2000DLK00"},
        {"other family", {"rom=1050DLK01"}, 1, IdentifyResult::WrongFirmwareFamily, kUnsupported + kOtherFamily,
         "エラー", "原因: I/FボードのROMバージョン「1050DLK01」は、このツールが書き込むファームウェア「1050DLK00」と"
                 "系列が異なります（ポート: COM1）。"},
        {"short version", {"rom=DLK"}, 1, IdentifyResult::WrongFirmwareFamily,
         kUnsupported + "\n\nI/FボードのROMバージョン「DLK」は、このツールが書き込むファームウェア「1050DLK00」と系列が"
                        "異なります（ポート: COM1）。",
         "エラー", "DLK-ROMVer : DLK"},
        {"version unreadable", {"nack=0x90"}, 1, IdentifyResult::RomVersionUnread, kFirmwareFault + kAtPort, {},
         "DLK-ROMVer : 取得失敗"},
        {"other model", {"model=XB-RM32"}, 1, IdentifyResult::WrongModel,
         kUnsupported + "\n\nI/Fボードのモデル名「XB-RM32」は、このツールの対象「XB-RM31」ではありません（ポート: COM1）。",
         "エラー", "原因: I/Fボードのモデル名「XB-RM32」は、このツールの対象「XB-RM31」ではありません（ポート: COM1）。"},
        {"model for RM32", {"model=XB-RM32"}, 0, IdentifyResult::Identified, {}, {}, "DLK-ModelName : XB-RM32"},
        {"any model", {"model=ZZ"}, 2, IdentifyResult::Identified, {}, {}, "DLK-ModelName : ZZ"},
        {"model unreadable", {"nack=0x93"}, 1, IdentifyResult::ModelNameUnread, kModelUnread + kAtPort, {},
         "DLK-ModelName : 取得失敗"},
        {"no target", {"no-target-id"}, 1, IdentifyResult::NoTargetId,
         kFirmwareFault + "\n\nI/FボードからターゲットIDを取得できませんでした（ポート: COM1）。", {},
         "原因: I/FボードからターゲットIDを取得できませんでした（ポート: COM1）。"},
        {"silent board", {"silent"}, 1, IdentifyResult::BoardNotFound, kNotFound + kAtPort, {}, {}},
    };
    for (const auto& c : cases) {
        SimBench b(c.options);
        b.state.opt.SelectModel = c.selectModel;
        // Without a usable uploader the run would end before the board is reached, so every row
        // gets one.
        b.state.opt.App_ESPOta = makeUploader(b);
        b.answerPortWindow();
        EXPECT_EQ(IdentifyBoard(b.state, b.shell, b.enumerator()), c.result) << c.name;
        // The last box counts, because a failed search may ask about USB mode before the final
        // error is shown.
        const QString shown = b.prompts.messages.empty() ? QString() : b.prompts.messages.back().text;
        const QString caption = b.prompts.messages.empty() ? QString() : b.prompts.messages.back().caption;
        EXPECT_EQ(shown, c.message) << c.name;
        EXPECT_EQ(caption, c.caption) << c.name;
        // Rows without a message have no box to look at, and back() must not be called on an empty
        // vector.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(b.prompts.messages.back().icon, MsgIcon::Error) << c.name;
        }
        // A refusal's cause line is what the record keeps.
        if (c.forcedLine.startsWith("原因: ")) {
            EXPECT_EQ(b.state.FCauseLine, c.forcedLine) << c.name;
        }
        // The silent board's row names no line, so nothing is claimed about the log there.
        if (!c.forcedLine.isEmpty()) {
            EXPECT_TRUE(b.shell.forcedLines.contains(c.forcedLine))
                << c.name << ": " << b.shell.forcedLines.join('|').toStdString();
        }
    }
}

TEST(Identification, SuccessLogsPortSpeedVersionAndModel)
{
    SimBench b;
    b.state.opt.App_ESPOta = makeUploader(b);
    b.answerPortWindow();
    ASSERT_EQ(IdentifyBoard(b.state, b.shell, b.enumerator()), IdentifyResult::Identified);
    EXPECT_TRUE(b.shell.lines.contains("COM Port : COM1"));
    EXPECT_TRUE(b.shell.lines.contains("COM Speed: 115200bps"));
    // The whole list is compared, so order and number count: version, model, then target ID. The
    // uploader is set, so no line about a bundled one may come first.
    EXPECT_EQ(b.shell.forcedLines,
              (QStringList{"DLK-ROMVer : 1040DLK00", "DLK-ModelName : XB-RM31 rev.B", "ID : 31A7"}));
}

TEST(Identification, PathWithJapaneseFolderFailsBeforeAnyPortIsOpened)
{
    SimBench b;
    // The folder name alone makes the path fail; no uploader or port answer is prepared, because
    // the run must end before it needs one.
    b.state.ExecutablePath = "/opt/ツール/KestrelFlashV103";
    EXPECT_EQ(IdentifyBoard(b.state, b.shell, b.enumerator()), IdentifyResult::PathNotPlain);
    ASSERT_EQ(b.prompts.messages.size(), 1u);
    EXPECT_EQ(b.prompts.messages[0].caption, "実行パスのエラー");
    // The message opens with the offending path itself, so the user can see which folder to
    // rename.
    EXPECT_TRUE(b.prompts.messages[0].text.startsWith("/opt/ツール/KestrelFlashV103\n\n上記の"));
    EXPECT_TRUE(b.prompts.shownDialogs.isEmpty());
    EXPECT_EQ(b.state.TComXDlg, nullptr);
}

TEST(Identification, PlainPathRule)
{
    // Blanks, brackets and signs such as # & ; are accepted: the rule is about ASCII, not about
    // characters a shell treats specially.
    EXPECT_TRUE(IsPlainAsciiPath("/opt/my tools (v1.0)/#1 & co;/KestrelFlashV103"));
    EXPECT_FALSE(IsPlainAsciiPath("/opt/ツール/x"));
    // An accented Latin letter is refused just like Japanese text, since it lies outside ASCII
    // too.
    EXPECT_FALSE(IsPlainAsciiPath("/opt/é/x"));
}

TEST(Identification, MissingUploaderCancelledAndConfirmedCloses)
{
    SimBench b;
    // The folder "gone" is never created, so the path is well formed but leads to no file.
    b.state.opt.App_ESPOta = b.dir.filePath("gone/" + kUploaderFileName);
    b.prompts.answers.push_back(MsgAnswer::Yes);  // give up the firmware write
    EXPECT_EQ(IdentifyBoard(b.state, b.shell, b.enumerator()), IdentifyResult::NoUploader);
    EXPECT_EQ(b.prompts.messages.back().caption, "ファームウェア書き込みの中止");
    // Giving up leaves the setting as it was, so the user's path is still there at the next start.
    EXPECT_EQ(b.state.opt.App_ESPOta, b.dir.filePath("gone/" + kUploaderFileName));
    // Asked before the board is touched: no port window, no frame.
    EXPECT_FALSE(b.prompts.shownDialogs.contains("kf::TOpenCom1Dlg"));
    EXPECT_EQ(b.state.TComXDlg, nullptr);
}

// The start-up takes an uploader path exactly when the chooser would.
TEST(Identification, StartUpAcceptsTheUploaderFilesTheChooserAccepts)
{
    // The accepted names differ by platform: a .py script is taken everywhere but on Windows, and
    // a name without an extension appears only in the second list. Upper case passes in both.
    const struct {
        const char* name;
        bool taken;
    } cases[] = {
#ifdef Q_OS_WIN
        {"espota.exe", true},    {"kf-espota.exe", true},       {"ESPOTA.EXE", true},
        {"espota.py", false},    {"espota-wrapper.exe", false}, {"firmware.bin", false},
#else
        {"espota.py", true},     {"kf-espota", true},           {"ESPOTA.EXE", true},
        {"espota-wrapper", false}, {"firmware.bin", false},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimBench b;
        const QString path = b.dir.filePath(c.name);
        // Runnable, so that only the name decides.
        ASSERT_TRUE(test::writeScriptFile(path, {}, true));
        // The chooser's own rule is asked first, then the start-up is run on the same path; both
        // have to agree with the table.
        EXPECT_EQ(isValidEspotaPath(path), c.taken);
        b.state.opt.App_ESPOta = path;
        // Answers for both outcomes are prepared, the port window for an accepted file and the
        // cancelled chooser for a refused one, so the row's name decides which are used.
        b.answerPortWindow();
        b.prompts.dialogs.push_back([](QDialog&) { return int(QDialog::Rejected); });  // the chooser, if asked
        b.prompts.answers.push_back(MsgAnswer::Yes);                                  // give up the firmware write
        EXPECT_EQ(IdentifyBoard(b.state, b.shell, b.enumerator()),
                  c.taken ? IdentifyResult::Identified : IdentifyResult::NoUploader);
        // The chooser must appear exactly when the name is refused; the result code alone would
        // not show that an accepted file caused no question.
        EXPECT_EQ(b.prompts.shownDialogs.contains("kf::TInputDlg1"), !c.taken);
    }
}

// A fresh installation writes boards without a chooser: with no uploader
// set, the one that comes with the tool (beside the executable) is taken and
// the log says so. One that is set is kept; one that is set and gone is
// never silently replaced: the path window says which file is missing, before
// the board is touched, and offers the bundled one.
TEST(Identification, BundledUploaderIsTakenWhereNoneIsSetAndOfferedWhereTheSetOneIsGone)
{
    const struct {
        const char* name;
        const char* configured;  // "" none; else a file under the test folder that is not there
        // When true, a real uploader file is made and configured is ignored, which is why that row
        // can leave it empty.
        bool configuredThere;
        bool bundledThere;
        bool bundledRunnable;
        // Whether the bundled file ends up in the setting. It happens only with no uploader set
        // and a bundled one that is there and can run.
        bool taken;
    } cases[] = {
        {"none set", "", false, true, true, true},
        {"the set one is gone", "gone/espota", false, true, true, false},
        {"the set one is there", "", true, true, true, false},
#ifndef Q_OS_WIN  // Windows runs any file by its name
        {"the bundled one cannot run", "", false, true, false, false},
#endif
        {"no bundled one", "", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimBench b;
        const QString bundled = b.dir.filePath(kBundledName);
        if (c.bundledThere) {
            ASSERT_TRUE(test::writeScriptFile(bundled, "#!/bin/sh\n", c.bundledRunnable));
        }
        // The first character tells an empty text from a path, so the three outcomes are an
        // existing file, a path to nothing and no setting at all.
        const QString configured = c.configuredThere ? makeUploader(b)
                                   : *c.configured   ? b.dir.filePath(c.configured)
                                                     : QString();
        b.state.opt.App_ESPOta = configured;
        QString problemShown, pathOffered;
        // The chooser is due when neither file can be used unasked. The row "the set one is gone"
        // asks although a bundled file is there, while "none set" does not.
        const bool asks = !c.taken && !c.configuredThere;
        if (asks) {
            // The widgets are read inside the handler, while the dialog still exists, and copied
            // into locals that outlive the call. The cast to a reference throws if some other
            // dialog comes first.
            b.prompts.dialogs.push_back([&](QDialog& d) {  // the chooser: what it says, then cancelled
                auto& chooser = dynamic_cast<TInputDlg1&>(d);
                // isHidden() tells whether the label itself was hidden, even if the dialog is not
                // on the screen, where isVisible() would be false in any case. The tool tip is
                // what gets compared with the full message.
                problemShown = chooser.STProblem->isHidden() ? QString() : chooser.STProblem->toolTip();
                pathOffered = chooser.EF1->text();
                return int(QDialog::Rejected);
            });
            b.prompts.answers.push_back(MsgAnswer::Yes);  // give up the firmware write
        } else {
            b.answerPortWindow();
        }
        const IdentifyResult result = IdentifyBoard(b.state, b.shell, b.enumerator());
        // Compared in both directions: the line must be there when the bundled file is taken and
        // absent when it is merely offered or not usable.
        const bool said = b.shell.forcedLines.contains("同梱のアップローダーを使います: " + QDir::toNativeSeparators(bundled));
        EXPECT_EQ(said, c.taken);
        if (c.taken) {
            EXPECT_EQ(result, IdentifyResult::Identified);
            EXPECT_EQ(b.state.opt.App_ESPOta, bundled);
            EXPECT_FALSE(b.prompts.shownDialogs.contains("kf::TInputDlg1"));
        } else {
            // A path that was set is kept even if its file is gone; the bundled one only becomes
            // the setting when the user accepts it.
            EXPECT_EQ(b.state.opt.App_ESPOta, configured);
            EXPECT_EQ(result, c.configuredThere ? IdentifyResult::Identified : IdentifyResult::NoUploader);
        }
        EXPECT_EQ(b.prompts.shownDialogs.contains("kf::TInputDlg1"), asks);
        // Only the row with a missing file gets here. The log and the window must name the same
        // file, and the window's field already holds the bundled path, ready to accept.
        if (*c.configured) {
            const QString missing = "アップローダーがありません: " + QDir::toNativeSeparators(configured);
            EXPECT_EQ(problemShown, missing);
            EXPECT_TRUE(b.shell.forcedLines.contains(missing));
            EXPECT_EQ(pathOffered, QDir::toNativeSeparators(bundled));
            // The question about the missing file comes before the port window, so giving up
            // leaves the board untouched.
            EXPECT_FALSE(b.prompts.shownDialogs.contains("kf::TOpenCom1Dlg"));
        }
    }
}

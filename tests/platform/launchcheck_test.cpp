/*
 * Checks what launchProblem says about an uploader before it is started: an empty text when it can
 * run, otherwise a message whose start tells the obstacle. The tests write small files into
 * temporary folders and never run them; name, permissions and first bytes are enough. The first
 * test joins cases for every system with those of the current one. The second changes PATH to
 * steer what pythonInterpreter finds.
 */
#include "launchcheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

using namespace kf;

namespace {
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text, bool executable)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    f.close();
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        p |= QFile::ExeOwner;
    // Set in both cases, so the execute bit depends on the argument alone and not on the mode the
    // file was created with.
    f.setPermissions(p);
    return path;
}

// Restores the search path when a test changed it.
class PathOverride {
public:
    // The old value is saved in the initializer, before the body overwrites it. The destructor
    // puts it back even when an ASSERT leaves the test early, as PATH belongs to the whole
    // process.
    explicit PathOverride(const QByteArray& path) : old_(qgetenv("PATH")) { qputenv("PATH", path); }
    ~PathOverride() { qputenv("PATH", old_); }

private:
    QByteArray old_;
};
}  // namespace

TEST(LaunchProblem, NamesWhyAnUploaderCannotRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("espota.exe"));  // a folder named like the program
    struct Case {
        QString path;
        QString expected;  // the start of the problem, empty when it can run
    };
    // Nothing there, nothing named, a folder: on every system.
    std::vector<Case> cases{
        {dir.filePath("none/espota"), "ファイルが見つかりません: "},
        {QString(), "ファイルが見つかりません: "},
        {dir.path(), "ファイルが見つかりません: "},
        {dir.filePath("espota.exe"), "ファイルが見つかりません: "},
    };
#ifdef Q_OS_WIN
    // Windows runs a file by its extension and keeps no execute bit: without
    // a program's extension a file is no program, whatever it holds.
    const std::vector<Case> windowsCases{
        {dir.filePath("none/kf-espota.exe"), "ファイルが見つかりません: "},
        {writeFile(dir, "espota", "MZ\x90", true), "実行権限がありません: "},
        {writeFile(dir, "espota.exe.txt", "MZ\x90", true), "実行権限がありません: "},
        {writeFile(dir, "kf-espota.exe", "MZ\x90", false), ""},
        {writeFile(dir, "ESPOTA2.EXE", "MZ\x90", true), ""},
    };
    cases.insert(cases.end(), windowsCases.begin(), windowsCases.end());
#else
    // A script is judged by its first line: the interpreter named there must exist, and behind env
    // the options are passed over, so the message names kf-no-such-interpreter and not env. A .py
    // file passes without the execute bit, but needs python3 on this machine's PATH. The ELF bytes
    // are split into two literals because E would otherwise be read as part of the hex escape.
    const std::vector<Case> unixCases{
        {writeFile(dir, "espota", "#!/bin/sh\n", false), "実行権限がありません: "},
        {writeFile(dir, "good", "#!/bin/sh\necho\n", true), ""},
        {writeFile(dir, "binary",
                   QByteArray("\x7f"
                              "ELF\x02",
                              5),
                   true),
         ""},
        {writeFile(dir, "badshebang", "#!/nonexistent/python\n", true),
         "スクリプトのインタプリタが見つかりません: /nonexistent/python"},
        {writeFile(dir, "envshebang", "#!/usr/bin/env -S kf-no-such-interpreter -u\n", true),
         "スクリプトのインタプリタが見つかりません: kf-no-such-interpreter"},
        {writeFile(dir, "espota.py", "print('x')\n", false), ""},
    };
    cases.insert(cases.end(), unixCases.begin(), unixCases.end());
#endif
    for (const Case& c : cases) {
        const QString problem = launchProblem(c.path);
        // Asked separately, because every text starts with an empty one and startsWith would
        // accept any problem.
        if (c.expected.isEmpty())
            EXPECT_TRUE(problem.isEmpty()) << c.path.toStdString() << ": " << problem.toStdString();
        else
            EXPECT_TRUE(problem.startsWith(c.expected))
                << c.path.toStdString() << ": " << problem.toStdString();
    }
}

TEST(LaunchProblem, PythonScriptNeedsPython3OnTheSearchPath)
{
    QTemporaryDir dir;
    const QString script = writeFile(dir, "espota.py", "print('x')\n", false);
#ifdef Q_OS_WIN
    // Python's launcher ("py -3") before "python", each as the search path finds it.
    QTemporaryDir bin;
    const PathOverride path(QDir::toNativeSeparators(bin.path()).toLocal8Bit());
    EXPECT_FALSE(pythonInterpreter().has_value());
    EXPECT_EQ(launchProblem(script), "Python 3 が見つかりません: " + script);
    // The search path stays the same while its folder fills, so each call of pythonInterpreter has
    // to look again; a remembered answer would fail here.
    writeFile(bin, "python.exe", "MZ\x90", true);
    ASSERT_TRUE(pythonInterpreter().has_value());
    EXPECT_EQ(pythonInterpreter()->program, "python");
    EXPECT_TRUE(pythonInterpreter()->arguments.isEmpty());
    EXPECT_TRUE(launchProblem(script).isEmpty());
    writeFile(bin, "py.exe", "MZ\x90", true);
    ASSERT_TRUE(pythonInterpreter().has_value());
    EXPECT_EQ(pythonInterpreter()->program, "py");
    EXPECT_EQ(pythonInterpreter()->arguments, QStringList{"-3"});
#else
    ASSERT_TRUE(launchProblem(script).isEmpty());
    ASSERT_TRUE(pythonInterpreter().has_value());
    EXPECT_EQ(pythonInterpreter()->program, "python3");
    // Comes last because it hides the real python3: this folder holds only the script.
    const PathOverride empty(dir.path().toLocal8Bit());
    EXPECT_FALSE(pythonInterpreter().has_value());
    EXPECT_EQ(launchProblem(script), "Python 3 が見つかりません: " + script);
#endif
}

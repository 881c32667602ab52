#include "logpane.h"
#include "toolrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kf;

// A compiled child on every system: a command interpreter (cmd.exe, a
// shell) that read the arguments would split, unquote or expand them.
TEST(RunToolCommand, ArgumentListReachesACompiledChildUnchanged)
{
    const QStringList arguments{
        "a b",
        "\"quoted\"",
        "say \"hi\" there",
        "trailing\\",
        "trailing space\\",
        "back\\\"slash",
        "",
        "%PATH% !x! ^& | > nul",
        "--auth=p;w'd\"$(touch pwned)`id`&|",
        "日本語 パスワード",
        "\t",
    };
    // Absolute before the directory changes: on Windows a path from the
    // root names a drive only through the current directory.
    const QString tool = QFileInfo(QStringLiteral(KF_ARGECHO_PATH)).absoluteFilePath();
    ASSERT_TRUE(QFileInfo::exists(tool)) << tool.toStdString();
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));  // where an injected command would leave its file
    QStringList output;
    const bool ran = RunToolCommand({tool, arguments}, output, {});
    QDir::setCurrent(previous);
    ASSERT_TRUE(ran);
    QString expected;
    for (const QString& a : arguments)
        expected += "<" + QString::fromLatin1(a.toUtf8().toHex()) + ">\n";
    QString got = output.join(QString());
    got.remove(QLatin1Char('\r'));
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// The serial-number prompt on a real standard input: what a barcode scanner
// types, line by line, then the input's end.
#include "linemode.h"
#include "serialprompt.h"
#include "testpipe.h"

#include <QTemporaryFile>
#include <gtest/gtest.h>

using namespace kf;

TEST(SerialPrompt, MalformedIsAskedAgainAndAWrittenOneNeedsATypedYes)
{
    struct Case {
        const char* typed;
        bool yes;  // --yes answers no serial question
        std::optional<QString> serial;
    };
    const SerialRule rule(QStringLiteral("SN[0-9]{6}"));
    const std::set<QString> written{QStringLiteral("SN000001")};
    // The first case goes past a malformed text, the second refuses a written serial with n and
    // takes the next, the third accepts it with y. In the fourth the input ends at that question:
    // even with --yes the result is no serial, since only a typed answer counts. The last ends
    // after a malformed text.
    for (const Case& c : {Case{"junk\r\nSN000002\r\n", false, QStringLiteral("SN000002")},
                          Case{"SN000001\nn\nSN000003\n", true, QStringLiteral("SN000003")},
                          Case{"SN000001\ny\n", false, QStringLiteral("SN000001")},
                          Case{"SN000001\n", true, std::nullopt},
                          Case{"junk\n", false, std::nullopt}}) {
        test::Pipe typed;
        ASSERT_TRUE(typed.in);
        typed.send(c.typed);
        // Closing gives the prompt an end of input. Without it the last two cases would wait
        // forever for another line.
        typed.closeWriter();
        QTemporaryFile shown;
        ASSERT_TRUE(shown.open());
        FILE* out = std::fopen(QFile::encodeName(shown.fileName()).constData(), "wb");
        ASSERT_TRUE(out);
        LinePrompter answers(c.yes, out, typed.in);
        QStringList asked;
        answers.echoAnswers([&asked](const QString&, const QString& answer) { asked << answer; });
        QStringList log;
        const auto ask = [&answers](const QString& question) { return answers.askText(question); };
        EXPECT_EQ(askSerial(ask, rule, writtenCheck(written), [&log](const QString& line) { log << line; }), c.serial) << c.typed;
        // Everything typed is echoed once and in order, the y and n included: the second case
        // gives SN000001|n|SN000003.
        EXPECT_EQ(asked.join(QLatin1Char('|')), QString::fromLatin1(c.typed).remove(QLatin1Char('\r')).trimmed().replace(
                                                    QLatin1Char('\n'), QLatin1Char('|')));
        std::fclose(out);
    }
}

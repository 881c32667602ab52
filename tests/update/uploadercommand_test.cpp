/*
 * Checks how an UploadTarget becomes a process call: a target filled by position goes into
 * uploaderCommand, and the program, argument list and standard input that come back are compared.
 * uploaderCommandLine takes the same target but gives text for the log, with paths quoted and the
 * password left out. The uploader's file name picks the form: a .py script runs through an
 * interpreter, our own uploader reads the password from standard input, and others get it as an
 * argument.
 */
#include "uploadercommand.h"

#include <gtest/gtest.h>

using namespace kf;

TEST(UploaderCommand, CarriesAddressPortPasswordAndImageAsSeparateArguments)
{
    // The address is a number with the first octet in the highest byte: C0 A8 00 01 is
    // 192.168.0.1. The space in the path must neither split it nor add quotes.
    const UploadTarget t{"/opt/esp tools/espota", 0xC0A80001u, kOtaPort, "KW5ZRN4072", "/x/KestrelFlash/UOf.bin"};
    const ToolCommand c = uploaderCommand(t);
    EXPECT_EQ(c.program, "/opt/esp tools/espota");
    EXPECT_EQ(c.arguments, (QStringList{"-i", "192.168.0.1", "-p", "3232", "--auth=KW5ZRN4072", "-r", "-f",
                                        "/x/KestrelFlash/UOf.bin"}));
}

TEST(UploaderCommand, AGivenHostPortIsPassedForTheConnectBack)
{
    const UploadTarget t{"/u/espota", 0x7F000001u, kOtaPort, "pw", "/i.bin", 40123};
    EXPECT_EQ(uploaderCommand(t).arguments, (QStringList{"-i", "127.0.0.1", "-p", "3232", "--auth=pw", "-r",
                                                         "-P", "40123", "-f", "/i.bin"}));
}

TEST(UploaderCommand, PythonScriptRunsWithTheSystemsPython3)
{
    const ToolCommand c = uploaderCommand({"/home/u/espota.PY", 0x7F000001u, kOtaPort, "pw", "/i.bin"});
    EXPECT_EQ(c.program, "python3");
    // The script path comes before the usual arguments and moves them by one, so the address is at
    // index 2. The upper-case .PY shows that the extension is matched in any case.
    EXPECT_EQ(c.arguments.first(), "/home/u/espota.PY");
    EXPECT_EQ(c.arguments.at(2), "127.0.0.1");
}

TEST(UploaderCommand, LogLineQuotesThePathsAndMasksThePassword)
{
    const QString line =
        uploaderCommandLine({"C:/espota/espota.exe", 0xC0A80001u, kOtaPort, "KW5ZRN4072", "C:/T/UOf.bin"});
    EXPECT_EQ(line, "\"C:/espota/espota.exe\" -i 192.168.0.1 -p 3232 --auth=******** -r -f \"C:/T/UOf.bin\"");
    EXPECT_FALSE(line.contains("KW5ZRN4072"));
}

// Our own uploader never sees the password in its command line (every local
// user can read that); it reads it from its standard input.
TEST(UploaderCommand, OwnUploaderTakesThePasswordOnStandardInput)
{
    for (const QString path : {"/opt/kf/kf-espota", "C:/kf/KF-ESPOTA.exe"}) {
        const ToolCommand c = uploaderCommand({path, 0x7F000A01u, kOtaPort, "KW5ZRN4072", "/i.bin"});
        EXPECT_EQ(c.program, path);
        EXPECT_EQ(c.arguments,
                  (QStringList{"-i", "127.0.10.1", "-p", "3232", "--auth-stdin", "-r", "-f", "/i.bin"}));
        // The line feed belongs to what is sent: it ends the password line.
        EXPECT_EQ(c.standardInput, "KW5ZRN4072\n");
        EXPECT_EQ(uploaderCommandLine({path, 0x7F000A01u, kOtaPort, "KW5ZRN4072", "/i.bin"}),
                  "\"" + path + "\" -i 127.0.10.1 -p 3232 --auth-stdin -r -f \"/i.bin\"");
    }
    // Another uploader, even one whose name merely contains ours, keeps --auth.
    for (const QString path : {"/opt/esp/espota.py", "/opt/kf/kf-espota-wrapper", "/opt/esp/espota"}) {
        const ToolCommand c = uploaderCommand({path, 0x7F000A01u, kOtaPort, "KW5ZRN4072", "/i.bin"});
        EXPECT_TRUE(c.arguments.contains("--auth=KW5ZRN4072")) << path.toStdString();
        EXPECT_TRUE(c.standardInput.isEmpty()) << path.toStdString();
    }
}

#include "statefolder.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Tests run with an application object, as the program does, so widgets,
// timers and sockets work; QT_QPA_PLATFORM=offscreen keeps them off screen.
int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No test reads a mode record from, or leaves one in, the user's own
    // state folder; a test that wants one there sets its own.
    QTemporaryDir stateHome;
    kf::test::StateFolder ownStateFolder(stateHome.path());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include <QApplication>
#include <gtest/gtest.h>

// Tests run with an application object, as the program does, so widgets,
// timers and sockets work; QT_QPA_PLATFORM=offscreen keeps them off screen.
int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

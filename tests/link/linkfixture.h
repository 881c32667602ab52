/*
 * Gives link tests a TTComXDlg whose serial port is one half of a MemoryPort pair, with the test
 * holding the other half as the board. create() builds the link and its receive timer; the factory
 * override supplies the port when the link asks for it and fills in board. Clock, prompter and
 * factory overrides are in place before the link exists. Members are destroyed in reverse order,
 * so the timer goes before the link, and the link before the overrides and the board.
 */
#pragma once

#include "clock.h"
#include "comxdlg.h"
#include "linktestutil.h"
#include "logpane.h"
#include "memorytransport.h"
#include "prompter.h"
#include "scriptedprompter.h"
#include "serialfactory.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace kf::test {

// A real link on the serial transport whose line ends in an in-memory board
// end, on virtual time, with the owner's 50 ms receive timer.
class LinkFixture : public ::testing::Test {
protected:
    static constexpr Millis kTick{50};

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void create(int comNumber = 3, int speedCode = 4, int parityCode = 0,
                int32_t transport = TTComXDlg::kTransportSerial)
    {
        link = std::make_unique<TTComXDlg>(nullptr, 0, 0, 0, QString(), transport, comNumber, speedCode,
                                           parityCode, &log, iniPath());
        timer = clock.createTimer([this] {
            // A test may drop the link while the timer still runs.
            if (link)
                link->ProcessReceived();
        });
        timer->start(kTick);
    }

    QString iniPath() const { return dir.filePath(QStringLiteral("KestrelFlashV103.ini")); }

    void enableLog()
    {
        // Needs create() first, as link is null until then.
        link->FLogEnabled = 1;
        link->FRxDump = 1;
    }

    // Bytes from the board to the tool.
    void boardSends(const QByteArray& bytes) { board->write(bytes); }

    // The board answers every received chunk with the next of these.
    void boardAnswers(std::vector<QByteArray> answers)
    {
        script = std::move(answers);
        // Connects to the current board end, so the factory must have run already. Chunks beyond
        // the end of the script are recorded in boardGot but get no answer.
        QObject::connect(board.get(), &Transport::received, board.get(), [this](const QByteArray& b) {
            boardGot += b;
            if (next < script.size())
                board->write(script[next++]);
        });
    }

    VirtualClock clock;
    ClockOverride useClock{clock};
    ScriptedPrompter prompter;
    PrompterOverride usePrompter{prompter};
    StringListLogPane log;
    QTemporaryDir dir;

    std::unique_ptr<MemoryPort> board;
    std::vector<int> comsAsked;
    // Makes the factory return null; the COM number is recorded all the same.
    bool portMissing = false;
    SerialFactoryOverride factory{[this](int com) -> std::unique_ptr<Transport> {
        comsAsked.push_back(com);
        if (portMissing)
            return nullptr;
        auto [tool, boardEnd] = MemoryPort::createPair();
        board = std::move(boardEnd);
        board->open();
        // A structured binding is not moved implicitly on return, and a unique_ptr cannot be
        // copied.
        return std::move(tool);
    }};

    std::unique_ptr<TTComXDlg> link;
    std::unique_ptr<ClockTimer> timer;
    std::vector<QByteArray> script;
    size_t next = 0;
    QByteArray boardGot;
};

}  // namespace kf::test

// Every wait of the program against a board that never answers, on virtual
// time: each ends at its bound (within one 50 ms receive tick, or the stated
// slack), never earlier and never later.
#include "boardcommands.h"
#include "discovery.h"
#include "otaupdate.h"
#include "simbench.h"

#include <gtest/gtest.h>

using namespace kf;
using kf::test::SimBench;

namespace {

struct Wait {
    const char* name;
    std::vector<const char*> board;
    std::function<void(SimBench&)> run;
    int64_t boundMs;
    int64_t slackMs = 50;  // one receive tick
};

void PrintTo(const Wait& w, std::ostream* os)
{
    *os << w.name;
}

const Wait kWaits[] = {
    {"answer to a command (WaitAnswer)", {"silent"},
     [](SimBench& b) { TBoardCommands(b.state, b.shell).GetRomVersion(); }, 2000},
    {"acknowledge with its own time-out (WaitAnswerCode, CHK_DLK_TIME)", {"silent"},
     [](SimBench& b) {
         uint16_t mode = 0;
         TBoardCommands(b.state, b.shell).GetDLKMode(mode, 10000);
     },
     10000},
    {"probe of a silent board: two mode queries", {"silent"},
     [](SimBench& b) { TBoardDiscovery(b.state, b.shell, b.enumerator()).CheckDLK(10000); }, 20000},
    {"probe in USB mode: mode change, 1 s, late acknowledge 45 s, mode change", {"silent"},
     [](SimBench& b) {
         b.state.fUseUsbOta = 1;
         TBoardDiscovery(b.state, b.shell, b.enumerator()).CheckDLK(10000);
     },
     10000 + 1000 + 45000 + 10000},
    // The time-out is tested after each poll, so the last poll (its answer
    // within a tick, then the 500 ms pause) may run past it.
    {"the PC joining the access point (CONECT_WAIT_TIME)", {"never-join"},
     [](SimBench& b) {
         uint16_t port = 0;
         uint32_t address = 0;
         WaitApConnection(b.state, b.shell, port, address, 15000);
     },
     15000, 500 + 2 * 50},
};

class WaitBound : public ::testing::TestWithParam<Wait> {};

TEST_P(WaitBound, EndsAtItsBound)
{
    const Wait& w = GetParam();
    SimBench b(w.board);
    b.openLink();
    const uint64_t start = b.clock.elapsed();
    w.run(b);
    const auto took = int64_t(b.clock.elapsed() - start);
    EXPECT_GE(took, w.boundMs);
    EXPECT_LE(took, w.boundMs + w.slackMs);
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitBound, ::testing::ValuesIn(kWaits));

}  // namespace

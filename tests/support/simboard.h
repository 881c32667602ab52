#pragma once

#include "boardsimulator.h"
#include "freeport.h"
#include "options.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace kf::test {

// A simulated board: `config` with the option lines ("nack=0x90") applied in
// order. A line that does not apply fails the test.
inline sim::SimConfig withOptions(sim::SimConfig config, const std::vector<const char*>& options)
{
    for (const char* o : options) {
        QString error;
        EXPECT_TRUE(sim::applyOption(config, QString::fromLatin1(o), &error)) << error.toStdString();
    }
    return config;
}

inline std::unique_ptr<sim::BoardSimulator> makeBoard(sim::SimConfig config, const std::vector<const char*>& options)
{
    return std::make_unique<sim::BoardSimulator>(withOptions(std::move(config), options));
}

// The same with its update receiver on a free port of its own, for tests
// in which the program never uploads (it always uploads to 3232).
inline std::unique_ptr<sim::BoardSimulator> makeBoardOnItsOwnPort(const std::vector<const char*>& options)
{
    sim::SimConfig config = withOptions({}, options);
    config.board.otaListenPort = freeUdpPort(QHostAddress(config.board.ipAddr));
    EXPECT_NE(config.board.otaListenPort, 0);
    return std::make_unique<sim::BoardSimulator>(config);
}

}  // namespace kf::test

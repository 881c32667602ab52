#pragma once

#include "boardsimulator.h"
#include "options.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace kf::test {

// A simulated board: `config` with the option lines ("nack=0x90") applied in
// order. A line that does not apply fails the test.
inline std::unique_ptr<sim::BoardSimulator> makeBoard(sim::SimConfig config, const std::vector<const char*>& options)
{
    for (const char* o : options) {
        QString error;
        EXPECT_TRUE(sim::applyOption(config, QString::fromLatin1(o), &error)) << error.toStdString();
    }
    return std::make_unique<sim::BoardSimulator>(config);
}

}  // namespace kf::test

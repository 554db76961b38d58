#pragma once
// A wren-sim linked as COMn in a test's ports folder, unpaced: a port with a receiver behind it for
// tests about the ports rather than the exchanges.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "sim/simulator.h"

namespace wren::test {

// o: what else the sim is to be (its rate, its faults).
inline std::unique_ptr<sim::Simulator> StartLinkedSim(const std::filesystem::path& configDir,
                                                      int com, sim::Options o = {}) {
    o.com = com;
    o.pace = false;
    o.configDir = configDir;
    auto s = std::make_unique<sim::Simulator>(o);
    std::string error;
    EXPECT_TRUE(s->Start(&error)) << error;
    return s;
}

}  // namespace wren::test

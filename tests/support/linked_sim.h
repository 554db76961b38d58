#pragma once
// A wren-sim linked as COMn in a test's ports folder, unpaced: a port with a receiver behind it for
// tests about the ports rather than the exchanges.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "sim/simulator.h"
#include "support/sim_launch.h"

namespace wren::test {

// o: what else the sim is to be (its rate, its faults).
inline std::unique_ptr<sim::Simulator> StartLinkedSim(const std::filesystem::path& configDir,
                                                      int com, sim::Options o = {}) {
    o.configDir = configDir;
    return LaunchSim(com, o.baud, o);
}

}  // namespace wren::test

#pragma once
// wren-sim in a test: the receiver behind COMn, unpaced (it answers at once rather than at the
// line's byte rate), so that a test waits on the exchange, not on the wire.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/simulator.h"

namespace wren::test {

// The sim on COMn at baud, started; o: what else it is to be (its config folder, faults, NMEA).
// One that would not start fails the test, which goes on without a receiver behind the port.
inline std::unique_ptr<sim::Simulator> LaunchSim(int com, int baud, sim::Options o = {}) {
    o.com = com;
    o.baud = baud;
    o.pace = false;
    auto s = std::make_unique<sim::Simulator>(o);
    std::string error;
    EXPECT_TRUE(s->Start(&error)) << "wren-sim on COM" << com << ": " << error;
    return s;
}

}  // namespace wren::test

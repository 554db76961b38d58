// Proof of life after a write, against the simulated receiver: heard at its rate, silent, or
// heard only at another rate, which the wait then finds in the receiver's table of rates.
#include "receiver/alive_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "support/sim_launch.h"
#include "support/temp_config.h"

using namespace std::chrono_literals;

namespace wren {
namespace {

constexpr int kCom = 11;

TEST(AliveCheck, HearsTheReceiverAtTheRateOrSaysWhereItWent) {
    const struct {
        const char* name;
        bool nmea;
        int listenAt;
        bool heard;
        int otherBaud;
    } cases[] = {
        {"back at the rate", true, 9600, true, 0},
        {"silent", false, 9600, false, 0},
        {"back at another rate", true, 4800, false, 9600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempConfig config;
        sim::Options o;
        o.configDir = config.Dir();
        o.nmea = c.nmea;
        auto receiver = test::LaunchSim(kCom, 9600, o);
        CSerialPort port;
        ASSERT_TRUE(port.Open(kCom, 9600));

        const auto limit = 2s;
        const AliveCheck check = ListenForReceiver(port, c.listenAt, limit);

        EXPECT_EQ(check.heard, c.heard);
        EXPECT_EQ(check.baud, c.listenAt);
        EXPECT_EQ(check.otherBaud, c.otherBaud);
        EXPECT_FALSE(check.stopped);
        if (c.heard) {
            EXPECT_LT(check.seconds, 2.0);  // the sim sends a second's sentences at once
        } else {
            EXPECT_GE(check.seconds, 2.0);  // waited the whole limit at the rate asked
        }
        EXPECT_EQ(port.BaudRate(), c.listenAt);  // left at the rate asked
        receiver->Stop();
    }
}

TEST(AliveCheck, AStopAskedForEndsTheWait) {
    test::TempConfig config;
    sim::Options o;
    o.configDir = config.Dir();
    o.nmea = false;
    auto receiver = test::LaunchSim(kCom, 9600, o);
    CSerialPort port;
    ASSERT_TRUE(port.Open(kCom, 9600));
    const auto start = std::chrono::steady_clock::now();
    const AliveCheck check = ListenForReceiver(port, 9600, 15s, [] { return true; });
    EXPECT_TRUE(check.stopped);
    EXPECT_FALSE(check.heard);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    receiver->Stop();
}

}  // namespace
}  // namespace wren

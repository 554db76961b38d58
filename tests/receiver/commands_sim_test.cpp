// The receiver's commands against the simulated receiver: probing, NACK and silence, and the
// rate change that both sides follow.
#include <gtest/gtest.h>

#include <chrono>

#include "receiver/receiver.h"
#include "sim/simulator.h"
#include "support/temp_config.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace wren {
namespace {

class CommandsOnSim : public ::testing::Test {
protected:
    void Start(const sim::Faults& faults = {}) {
        sim::Options o;
        o.com = 9;
        o.baud = 9600;
        o.faults = faults;
        simulator = std::make_unique<sim::Simulator>(o);
        std::string error;
        ASSERT_TRUE(simulator->Start(&error)) << error;
        ASSERT_TRUE(port.Open(9, 9600));
        receiver.AttachPort(&port);
    }
    void TearDown() override {
        port.Close();
        if (simulator) simulator->Stop();
    }

    test::TempConfig config;
    std::unique_ptr<sim::Simulator> simulator;
    CSerialPort port;
    CReceiver receiver;
};

TEST_F(CommandsOnSim, ProbeIsAnsweredOnlyAtTheReceiversRate) {
    Start();
    EXPECT_TRUE(receiver.Probe());
    receiver.ReopenPort(19200);  // our side alone moves: the receiver hears noise
    auto start = Clock::now();
    EXPECT_FALSE(receiver.Probe());
    EXPECT_GT(Clock::now() - start, 700ms);
}

TEST_F(CommandsOnSim, BaudRateChangeMovesBothSides) {
    Start();
    receiver.SetBaudRate(115200, 2);
    EXPECT_EQ(port.BaudRate(), 115200);
    EXPECT_TRUE(simulator->WaitFor([](const sim::Observed& o) { return o.baud == 115200; }, 2s));
    EXPECT_TRUE(receiver.Probe());
    EXPECT_TRUE(receiver.Probe());
    receiver.ReopenPort(9600);
    EXPECT_FALSE(receiver.Probe());
}

TEST_F(CommandsOnSim, NackEndsTheExchangeAtOnce) {
    sim::Faults faults;
    faults.nackIds = {0x02};
    Start(faults);
    auto start = Clock::now();
    EXPECT_FALSE(receiver.Probe());
    EXPECT_LT(Clock::now() - start, 700ms);  // a NACK ends the wait at once

    const uint8_t probe[] = {0xA0, 0xA1, 0x00, 0x02, 0x02, 0x01, 0x03, 0x0D, 0x0A};
    EXPECT_EQ(port.SendCommand(probe, sizeof probe), Nack);
    int writes = 0;
    for (const auto& f : simulator->Snapshot().frames) writes += f.payload[0] == 0x02;
    EXPECT_EQ(writes, 2);  // one per exchange: a NACK is not retried
}

}  // namespace
}  // namespace wren

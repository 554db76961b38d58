// The receiver's commands against the simulated receiver: probing, NACK and silence, the rate
// change that both sides follow, and the further commands with the replies they read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "receiver_ops/receiver.h"
#include "sim/simulator.h"
#include "sim/stored_data.h"
#include "support/temp_config.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace wren {
namespace {

// Joins a simulator and a real port and receiver on COM9. The receiver holds a pointer to the
// port, so the port is declared before it and destroyed after it.
class CommandsOnSim : public ::testing::Test {
protected:
    // The simulator must be running before the port is opened. A failed ASSERT here returns from
    // Start() alone, so a test that must not go on without a link wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    void Start(const sim::Faults& faults = {}, int baud = 9600) {
        sim::Options o;
        o.com = 9;
        o.baud = baud;
        o.faults = faults;
        simulator = std::make_unique<sim::Simulator>(o);
        std::string error;
        ASSERT_TRUE(simulator->Start(&error)) << error;
        ASSERT_TRUE(port.Open(9, baud));
        receiver.AttachPort(&port);
    }
    void TearDown() override {
        // Our end closes before the simulator behind it stops. TearDown() also runs when Start()
        // failed early, hence the test for a simulator that was never created.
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
    // With no reply at all, the probe has to wait out its time limit. The same 700 ms is the upper
    // bound in the NACK test, which tells the two kinds of failure apart.
    EXPECT_GT(Clock::now() - start, 700ms);
}

TEST_F(CommandsOnSim, BaudRateChangeMovesBothSides) {
    Start();
    receiver.SetBaudRate(115200, 2);
    EXPECT_EQ(port.BaudRate(), 115200);
    // The simulator follows the change on its own time, so its rate is waited for, up to 2 s,
    // before the probes rely on it.
    EXPECT_TRUE(simulator->WaitFor([](const sim::Observed& o) { return o.baud == 115200; }, 2s));
    EXPECT_TRUE(receiver.Probe());
    EXPECT_TRUE(receiver.Probe());
    // Taking only our side back to 9600 must lose the receiver, which shows that it really left
    // its old rate.
    receiver.ReopenPort(9600);
    EXPECT_FALSE(receiver.Probe());
}

TEST_F(CommandsOnSim, NackEndsTheExchangeAtOnce) {
    sim::Faults faults;
    faults.points = {sim::NackFrames(0x02)};
    Start(faults);
    auto start = Clock::now();
    EXPECT_FALSE(receiver.Probe());
    EXPECT_LT(Clock::now() - start, 700ms);  // a NACK ends the wait at once

    // The probe frame by hand: the length 0x0002 counts the id 0x02 and its argument 0x01, and
    // 0x03 is the checksum over those two bytes. Sending it through the port shows the Nack result
    // itself, which Probe() reduces to false.
    const uint8_t probe[] = {0xA0, 0xA1, 0x00, 0x02, 0x02, 0x01, 0x03, 0x0D, 0x0A};
    EXPECT_EQ(port.SendCommand(probe, sizeof probe), Nack);
    // One per exchange: a NACK is not retried.
    EXPECT_EQ(simulator->Snapshot().FramesWithId(0x02), 2);
}

// The receiver's own reading of what it stored and sent is the oracle: sim/stored_data.h.
TEST_F(CommandsOnSim, FurtherCommandsReadWhatTheReceiverSent) {
    // The NMEA stream goes on: a sentence is what ends the 0x30 frames.
    ASSERT_NO_FATAL_FAILURE(Start({}, 115200));
    // The point that the 0x60 row stores and the 0x63 row reads back. Both coordinates are nonzero
    // and differ in sign, so a lost sign or a swap would show.
    ReturnPoint home;
    home.index = 3;
    home.latitude = -33.8688;
    home.longitude = 151.2093;
    std::strcpy(home.text1, "HARBOUR");
    // Twelve characters, and strcpy() adds a NUL, so text2 has to hold at least 13 bytes.
    std::strcpy(home.text2, "TWELVE CHARS");
    // The same value as the first byte of a frame, here in the middle of the data, where it must
    // not be taken for a new frame.
    home.extra = 0xA0;

    // These results are captured by reference and outlive the table: run() fills them and check()
    // reads them afterwards.
    ReturnPoint got;
    uint8_t value = 0;
    // Room for four satellites at 120 bytes each. The row that passes 2 * 120 + 119 = 359 bytes is
    // one byte short of a third record, so it expects 240.
    uint8_t sats[4 * 120];
    auto samePoint = [](const ReturnPoint& a, const ReturnPoint& b) {
        EXPECT_EQ(a.index, b.index);
        EXPECT_NEAR(a.latitude, b.latitude, 1e-6);
        EXPECT_NEAR(a.longitude, b.longitude, 1e-6);
        EXPECT_STREQ(a.text1, b.text1);
        EXPECT_STREQ(a.text2, b.text2);
        EXPECT_EQ(a.extra, b.extra);
    };
    // Refuses every command in the table. The refused rows expect Nack, except 0x30, whose result
    // is a count of bytes and so is 0.
    sim::Faults nackAll;
    for (uint8_t id : {0x30, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65}) {
        nackAll.points.push_back(sim::NackFrames(id));
    }

    // run() returns an int because most commands give Ack or Nack but 0x30 gives a byte count. A
    // nullptr check becomes an empty function, which the loop skips.
    struct Case {
        const char* legend;
        sim::Faults faults;
        std::function<int()> run;
        int expected;
        std::function<void()> check;
    };
    // The order matters: all rows share one simulator, and reading point 3 back depends on the
    // first row having stored it.
    const Case cases[] = {
        {"0x60 stores a return point",
         {},
         [&] { return receiver.SetReturnPoint(home); },
         Ack,
         [&] {
             auto points = simulator->Snapshot().returnPoints;
             // The count comes first because operator[] would add an empty point for a missing key
             // and hide that nothing was stored.
             ASSERT_EQ(points.count(3), 1u);
             const sim::StoredPoint& p = points[3];
             EXPECT_NEAR(p.latitude, home.latitude, 1e-5);  // minutes travel as a float
             EXPECT_NEAR(p.longitude, home.longitude, 1e-5);
             EXPECT_EQ(p.text1, "HARBOUR");
             EXPECT_EQ(p.text2, "TWELVE CHARS");
             EXPECT_EQ(p.extra, 0xA0);
         }},
        {"0x61",
         {},
         [&] { return receiver.Command61(5); },
         Ack,
         [&] {
             // The last frame received must be this command's: its id, then the argument as a
             // single byte.
             EXPECT_EQ(simulator->Snapshot().frames.back().payload,
                       (std::vector<uint8_t>{0x61, 5}));
         }},
        {"0x62",
         {},
         [&] { return receiver.Command62(9); },
         Ack,
         [&] {
             EXPECT_EQ(simulator->Snapshot().frames.back().payload,
                       (std::vector<uint8_t>{0x62, 9}));
         }},
        {"0x63 reads the stored point back",
         {},
         [&] { return receiver.GetReturnPoint(3, &got); },
         Ack,
         [&] {
             ReturnPoint want = home;
             // What the receiver sent back, which went through its float minutes.
             const sim::StoredPoint p = simulator->Snapshot().returnPoints[3];
             // Taking the coordinates from the simulator keeps the rounding of the upload out of
             // the comparison, so samePoint() can hold the decoding to 1e-6 where the 0x60 row
             // allows 1e-5.
             want.latitude = p.latitude;
             want.longitude = p.longitude;
             samePoint(got, want);
         }},
        {"0x63 of a point never stored",
         {},
         [&] { return receiver.GetReturnPoint(4, &got); },
         Ack,
         [&] {
             // The command is still acknowledged, with an empty point under the index asked for.
             // The variable still holds point 3 from the row before, so each field has to be
             // overwritten for this to match.
             samePoint(got, ReturnPoint{4, 0, 0, {}, {}, 0});
         }},
        {"0x64",
         {},
         [&] { return receiver.Query64(&value); },
         Ack,
         [&] { EXPECT_EQ(value, sim::kQuery64Answer); }},
        {"0x65",
         {},
         [&] { return receiver.Query65(&value); },
         Ack,
         [&] { EXPECT_EQ(value, sim::kQuery65Answer); }},
        {"0x30 stores 120 bytes a satellite",
         {},
         [&] { return receiver.ReadSatelliteData(sats, sizeof sats); },
         static_cast<int>(sim::Satellites().size()) * 120,
         [&] {
             for (size_t s = 0; s < sim::Satellites().size(); ++s) {
                 // A record of 120 bytes is 30 words: three groups of ten, each a zero word
                 // followed by nine data words. Copying them out avoids reading the byte buffer
                 // through a pointer of another type.
                 uint32_t words[30];
                 std::memcpy(words, sats + 120 * s, sizeof words);
                 for (int g = 0; g < 3; ++g) {
                     EXPECT_EQ(words[g * 10], 0u) << "satellite " << s << " group " << g;
                     for (int w = 0; w < 9; ++w) {
                         // Data words are stored shifted left by six bits, so a sent value of 1 is
                         // stored as 0x40. For group 1, word 0 the index is 1 * 10 + 1 + 0 = 11.
                         EXPECT_EQ(words[g * 10 + 1 + w], sim::Satellites()[s].words[g][w] << 6)
                             << "satellite " << s << " group " << g << " word " << w;
                     }
                 }
             }
         }},
        {"0x30 stops where the buffer ends",
         {},
         [&] { return receiver.ReadSatelliteData(sats, 2 * 120 + 119); },
         2 * 120,
         nullptr},
        {"0x30 refused", nackAll, [&] { return receiver.ReadSatelliteData(sats, sizeof sats); }, 0,
         nullptr},
        {"0x60 refused", nackAll, [&] { return receiver.SetReturnPoint(home); }, Nack, nullptr},
        {"0x61 refused", nackAll, [&] { return receiver.Command61(1); }, Nack, nullptr},
        {"0x62 refused", nackAll, [&] { return receiver.Command62(1); }, Nack, nullptr},
        {"0x63 refused", nackAll, [&] { return receiver.GetReturnPoint(3, &got); }, Nack, nullptr},
        {"0x64 refused", nackAll, [&] { return receiver.Query64(&value); }, Nack, nullptr},
        {"0x65 refused", nackAll, [&] { return receiver.Query65(&value); }, Nack, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        // The row's faults must be in place before run() sends its command, and check() comes last
        // because it looks at what that command left behind.
        simulator->SetFaults(c.faults);
        EXPECT_EQ(c.run(), c.expected);
        if (c.check) c.check();
    }
}

}  // namespace
}  // namespace wren

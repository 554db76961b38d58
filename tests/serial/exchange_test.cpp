// Framed command exchanges against a scripted far end on a pty: what counts as an answer, how
// often a command is written, and how long each wait lasts.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "serial/frame.h"
#include "serial/serial_port.h"
#include "support/pty_peer.h"
#include "support/temp_config.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace wren {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kProbe = {0xA0, 0xA1, 0x00, 0x02, 0x02, 0x01, 0x03, 0x0D, 0x0A};
const Bytes kAck = {0xA0, 0xA1, 0x00, 0x02, 0x83, 0x02, 0x81, 0x0D, 0x0A};
const Bytes kAckForZero = {0xA0, 0xA1, 0x00, 0x02, 0x83, 0x00, 0x83, 0x0D, 0x0A};
const Bytes kNack = {0xA0, 0xA1, 0x00, 0x02, 0x84, 0x02, 0x86, 0x0D, 0x0A};
const std::string kSentence = "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n";

class Exchange : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Ok());
        ASSERT_TRUE(port.Open(4, 115200));
    }
    // Answers each frame the port writes with the given bytes, and notes when each came.
    void AnswerWith(const Bytes& answer, int frames) {
        responder = std::thread([this, answer, frames] {
            for (int i = 0; i < frames; ++i) {
                auto got = peer.Receive(2500ms, kProbe.size());
                if (got.empty()) return;
                writes.push_back(Clock::now());
                if (!answer.empty()) peer.Send(answer);
            }
        });
    }
    void TearDown() override {
        if (responder.joinable()) responder.join();
    }

    test::TempConfig config;
    test::PtyPeer peer{4};
    CSerialPort port;
    std::thread responder;
    std::vector<Clock::time_point> writes;
};

TEST_F(Exchange, AckCountsOnlyWithANonZeroSecondByte) {
    Bytes reply(kSentence.begin(), kSentence.end());
    reply.insert(reply.end(), kAckForZero.begin(), kAckForZero.end());
    reply.insert(reply.end(), kAck.begin(), kAck.end());
    AnswerWith(reply, 1);
    EXPECT_EQ(port.SendCommand(kProbe.data(), static_cast<int>(kProbe.size())), Ack);
}

TEST_F(Exchange, NackEndsTheExchangeAfterOneWrite) {
    AnswerWith(kNack, 3);
    auto start = Clock::now();
    EXPECT_EQ(port.SendCommand(kProbe.data(), static_cast<int>(kProbe.size())), Nack);
    EXPECT_LT(Clock::now() - start, 1500ms);
    responder.join();  // it waits out its own read, then finds no further frame
    EXPECT_EQ(writes.size(), 1u);
}

TEST_F(Exchange, SilenceMeansThreeWritesTwoSecondsApartThenTimeout) {
    // The receiver talks, but never about the command.
    std::atomic<bool> done{false};
    std::thread talker([&] {
        while (!done) {
            peer.Send(kSentence);
            std::this_thread::sleep_for(300ms);
        }
    });
    std::vector<Clock::time_point> frames;
    std::thread watcher([&] {
        auto end = Clock::now() + 8s;
        while (Clock::now() < end && frames.size() < 4 && !done) {
            if (!peer.Receive(100ms, kProbe.size()).empty()) frames.push_back(Clock::now());
        }
    });
    auto start = Clock::now();
    EXPECT_EQ(port.SendCommand(kProbe.data(), static_cast<int>(kProbe.size())), Timeout);
    auto took = Clock::now() - start;
    done = true;
    talker.join();
    watcher.join();
    EXPECT_GT(took, 6s);
    EXPECT_LT(took, 7500ms);
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 1; i < frames.size(); ++i) {
        auto gap = frames[i] - frames[i - 1];
        EXPECT_GT(gap, 1800ms);
        EXPECT_LT(gap, 2600ms);
    }
}

TEST_F(Exchange, QuickAndOnceWaitsHaveTheirOwnLimits) {
    auto start = Clock::now();
    EXPECT_FALSE(port.SendCommandQuick(kProbe.data(), static_cast<int>(kProbe.size())));
    auto took = Clock::now() - start;
    EXPECT_GT(took, 700ms);
    EXPECT_LT(took, 1500ms);
    // Written once; taken off the line here, or the responder below would answer this old
    // probe at once, before the next exchange purges its input.
    EXPECT_EQ(peer.Receive(500ms), kProbe);

    AnswerWith(kAck, 1);
    EXPECT_TRUE(port.SendCommandQuick(kProbe.data(), static_cast<int>(kProbe.size())));
    responder.join();

    AnswerWith(kNack, 1);
    EXPECT_FALSE(port.SendCommandQuick(kProbe.data(), static_cast<int>(kProbe.size())));
}

TEST_F(Exchange, StopFlagEndsTheWholeExchangeAndIsLowered) {
    // The stop is raised once the frame is on the line: no answer is read, no attempt follows.
    std::thread stopper([this] {
        if (!peer.Receive(2500ms, kProbe.size()).empty()) port.SetStop(true);
    });
    EXPECT_EQ(port.SendCommand(kProbe.data(), static_cast<int>(kProbe.size())), Timeout);
    stopper.join();
    EXPECT_TRUE(peer.Receive(300ms).empty()) << "written again after the stop";
    EXPECT_FALSE(port.StopRaised());

    AnswerWith(kAck, 1);
    EXPECT_TRUE(port.SendCommandQuick(kProbe.data(), static_cast<int>(kProbe.size())));
}

TEST_F(Exchange, ClosedPortSendsNothing) {
    port.Close();
    EXPECT_EQ(port.SendCommand(kProbe.data(), static_cast<int>(kProbe.size())), NotOpen);
    EXPECT_EQ(port.SendCommandOnce(kProbe.data(), static_cast<int>(kProbe.size())), NotOpen);
    EXPECT_FALSE(port.SendCommandQuick(kProbe.data(), static_cast<int>(kProbe.size())));
    EXPECT_FALSE(port.SendAndWaitReply(kProbe.data(), static_cast<int>(kProbe.size()), "OK"));
    EXPECT_TRUE(port.SendNoWait(kProbe.data(), static_cast<int>(kProbe.size())));
    EXPECT_EQ(port.Write(kProbe.data(), static_cast<int>(kProbe.size())), 0);
    EXPECT_TRUE(peer.Receive(200ms).empty());
}

TEST_F(Exchange, LongWriteArrivesWhole) {
    Bytes block(8192);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    Bytes got;
    std::thread reader([&] { got = peer.Receive(3s, block.size()); });
    EXPECT_EQ(port.Write(block.data(), static_cast<int>(block.size())), 8192);
    reader.join();
    EXPECT_EQ(got, block);
}

}  // namespace
}  // namespace wren

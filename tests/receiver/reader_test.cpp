// The receiver's reader thread, its events and its commands on a pty.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "receiver_ops/receiver.h"
#include "support/pty_peer.h"
#include "support/temp_config.h"
#include "support/wire.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace wren {
namespace {

using Bytes = std::vector<uint8_t>;

// Stands in for the dialog: keeps what the events deliver.
struct Listener {
    std::mutex lock;
    std::vector<std::string> records;
    std::vector<int> codes;
    std::atomic<bool> gone{false};

    void OnPostMsg(unsigned char* record) {
        std::lock_guard<std::mutex> g(lock);
        records.emplace_back(reinterpret_cast<char*>(record));
    }
    void OnCode(int code) {
        std::lock_guard<std::mutex> g(lock);
        codes.push_back(code);
    }
    void OnCodeTimesTen(int code) { OnCode(code * 10); }
    void OnGone(int) { gone = true; }
    std::vector<std::string> Records() {
        std::lock_guard<std::mutex> g(lock);
        return records;
    }
};

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

class ReaderOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Ok());
        ASSERT_TRUE(port.Open(2, 9600));
        receiver.AttachPort(&port);
        receiver.PostMsgEvent.AddHandler(&listener, &Listener::OnPostMsg);
        receiver.PortGoneEvent.AddHandler(&listener, &Listener::OnGone);
    }
    // Starts the reader and returns once it has purged the port, the first thing it does: a
    // byte left waiting on the line is gone then, and what is sent from now on is read.
    void StartReaderPurged(const std::string& waiting = "x") {
        peer.Send(waiting);
        ASSERT_TRUE(peer.WaitQueued(static_cast<int>(waiting.size())));
        receiver.StartReader();
        ASSERT_TRUE(peer.WaitQueued(0));
    }

    test::TempConfig config;
    test::PtyPeer peer{2};
    CSerialPort port;
    Listener listener;
    CReceiver receiver;
};

TEST_F(ReaderOnPty, RecordsReachPostMsgWithoutTheirLineFeed) {
    ASSERT_NO_FATAL_FAILURE(StartReaderPurged());
    const std::string rmc =
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A*07\r\n";
    peer.Send("abc\r\n" + rmc);
    ASSERT_TRUE(WaitUntil([&] { return listener.Records().size() >= 2; }, 3s));
    receiver.StopReader();
    auto records = listener.Records();
    EXPECT_EQ(records[0], "abc\r");
    EXPECT_EQ(records[1], rmc.substr(0, rmc.size() - 1));
    EXPECT_EQ(receiver.LastFix().hour, 12);
    EXPECT_EQ(receiver.LastFix().day, 23);
    EXPECT_EQ(receiver.LastFix().status, 'A');
}

// A receiver sends 20-30 sentences a second, a fast one far more: the reader hands on each as
// soon as it is whole, never one per pause. 300 records at one a pause would take 30 s.
TEST_F(ReaderOnPty, ABurstOfSentencesArrivesWholeAndInOrder) {
    ASSERT_NO_FATAL_FAILURE(StartReaderPurged());
    constexpr int kBurst = 300;
    std::string burst;
    std::vector<std::string> sent;
    for (int i = 0; i < kBurst; ++i) {
        const std::string sentence =
            test::SentenceOf("GPGSV,3,1,12," + std::to_string(i) + ",45,120,40");
        sent.push_back(sentence + "\r");
        burst += sentence + "\r\n";
    }
    peer.Send(burst);
    ASSERT_TRUE(WaitUntil([&] { return listener.Records().size() >= kBurst; }, 10s))
        << listener.Records().size() << " of " << kBurst << " records arrived";
    receiver.StopReader();
    EXPECT_EQ(listener.Records(), sent);
}

TEST_F(ReaderOnPty, SnapshotDecodesTheSentencesAndTimesTheFirstFixFromEachStart) {
    const std::string noFix = test::SentenceOf("GPGGA,120000.00,,,,,0,00,99.9,,M,,M,,") + "\r\n";
    const std::string fix =
        test::SentenceOf("GPGGA,120001.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
        "\r\n";
    ASSERT_NO_FATAL_FAILURE(StartReaderPurged());
    peer.Send(noFix);
    ASSERT_TRUE(WaitUntil([&] { return receiver.Snapshot().decoded == 1; }, 3s));
    ReceiverSnapshot before = receiver.Snapshot();
    EXPECT_EQ(before.since, FixStart::Connect);
    EXPECT_FALSE(before.state.fixValid);
    EXPECT_FALSE(before.ttffSeconds);

    std::this_thread::sleep_for(300ms);
    peer.Send(fix);
    ASSERT_TRUE(WaitUntil([&] { return receiver.Snapshot().ttffSeconds.has_value(); }, 3s));
    ReceiverSnapshot fixed = receiver.Snapshot();
    EXPECT_TRUE(fixed.state.fixValid);
    EXPECT_NEAR(*fixed.state.latitude, 48.1173, 1e-4);
    EXPECT_GE(*fixed.ttffSeconds, 0.3);
    EXPECT_LE(*fixed.ttffSeconds, fixed.secondsSinceStart);
    EXPECT_EQ(fixed.received, 2u);

    // A start marked while the fix holds (aiding done with the reader running) is answered by
    // the next sentence, not never.
    receiver.MarkFixStart(FixStart::EphemerisUpload);
    EXPECT_FALSE(receiver.Snapshot().ttffSeconds);
    peer.Send(fix);
    ASSERT_TRUE(WaitUntil([&] { return receiver.Snapshot().ttffSeconds.has_value(); }, 3s));
    EXPECT_EQ(receiver.Snapshot().since, FixStart::EphemerisUpload);

    // A restarted reader forgets what it decoded: the receiver may have restarted meanwhile.
    receiver.StopReader();
    ASSERT_NO_FATAL_FAILURE(StartReaderPurged());
    ReceiverSnapshot restarted = receiver.Snapshot();
    EXPECT_FALSE(restarted.state.fixValid);
    EXPECT_EQ(restarted.decoded, 0u);
    EXPECT_EQ(restarted.since, FixStart::EphemerisUpload);  // not a new connection
    receiver.StopReader();
}

TEST_F(ReaderOnPty, StopReaderWaitsHalfASecondAndLowersTheStopFlag) {
    auto start = Clock::now();
    receiver.StopReader();  // never started: returns at once
    EXPECT_LT(Clock::now() - start, 50ms);

    ASSERT_NO_FATAL_FAILURE(StartReaderPurged());  // it waits on the idle line now
    start = Clock::now();
    receiver.StopReader();
    auto took = Clock::now() - start;
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 900ms);
    EXPECT_FALSE(receiver.ReaderRunning());
    EXPECT_FALSE(port.StopRaised());
}

TEST_F(ReaderOnPty, RestartedReaderDropsWhatCameWhileStopped) {
    receiver.StartReader();
    receiver.StopReader();
    ASSERT_NO_FATAL_FAILURE(StartReaderPurged("old line\r\n"));
    peer.Send("new line\r\n");
    ASSERT_TRUE(WaitUntil([&] { return !listener.Records().empty(); }, 3s));
    receiver.StopReader();
    EXPECT_EQ(listener.Records(), std::vector<std::string>{"new line\r"});
}

// The receiver is often in the middle of a sentence when the purge drops what it sent so far:
// the first record after it is then the sentence's tail, which is not shown. Any other first
// record is.
TEST_F(ReaderOnPty, TheTailOfASentenceCutByThePurgeIsDropped) {
    const std::string gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
    const struct {
        const char* first;
        bool shown;
    } cases[] = {
        {"12,30*77", false},      {"77", false}, {"7", false}, {"", false},
        {gga.c_str(), true},      {"abc", true},  // no checksum at its end
        {"12,30*7G", true},                       // not one either
        {"status 1*77 ok", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        {
            std::lock_guard<std::mutex> g(listener.lock);
            listener.records.clear();
        }
        receiver.StartReader();
        std::this_thread::sleep_for(100ms);  // the reader purges the port as it starts
        peer.Send(std::string(c.first) + "\r\n" + gga + "\r\n" + "12,30*77\r\n");
        ASSERT_TRUE(
            WaitUntil([&] { return listener.Records().size() >= (c.shown ? 3u : 2u); }, 3s));
        receiver.StopReader();
        std::vector<std::string> expected = {gga + "\r", "12,30*77\r"};  // only the first is cut
        if (c.shown) expected.insert(expected.begin(), std::string(c.first) + "\r");
        EXPECT_EQ(listener.Records(), expected);
    }
}

TEST_F(ReaderOnPty, VanishedDeviceLeavesAnIdleReaderThatStopsCleanly) {
    receiver.StartReader();
    peer.Vanish();
    ASSERT_TRUE(WaitUntil([&] { return listener.gone.load(); }, 3s));
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(1s);
    getrusage(RUSAGE_SELF, &after);
    auto cpuUs = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec +
               r.ru_stime.tv_usec;
    };
    // A spinning reader burns a whole core; an idle one a few milliseconds a second.
    EXPECT_LT(cpuUs(after) - cpuUs(before), 200000L);
    auto start = Clock::now();
    receiver.StopReader();
    EXPECT_LT(Clock::now() - start, 900ms);
    EXPECT_TRUE(port.IsGone());
}

TEST_F(ReaderOnPty, SetBaudRateSendsTheChangeAndFollowsWithoutAnAck) {
    auto start = Clock::now();
    receiver.SetBaudRate(57600, 2);
    EXPECT_GT(Clock::now() - start, 2000ms);  // waited for the ACK that never came
    EXPECT_EQ(peer.Receive(200ms),
              (Bytes{0xA0, 0xA1, 0x00, 0x04, 0x05, 0x00, 0x04, 0x02, 0x03, 0x0D, 0x0A}));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.BaudRate(), 57600);
    EXPECT_EQ(port.PortNumber(), 2);

    receiver.SetBaudRate(12345, 2);  // not a rate the receiver knows
    EXPECT_TRUE(peer.Receive(200ms).empty());
    EXPECT_EQ(port.BaudRate(), 57600);

    port.Close();
    receiver.SetBaudRate(9600, 2);  // closed port: nothing sent, stays closed
    EXPECT_FALSE(port.IsOpen());
    receiver.ReopenPort(4800);  // reopens with the number of the last open
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.BaudRate(), 4800);
    EXPECT_TRUE(peer.Receive(200ms).empty());
}

TEST(ReplyId, ChecksTheXorOfThePayload) {
    const uint8_t good[] = {0xA0, 0xA1, 0x00, 0x02, 0xB2, 0x01, 0xB3, 0x0D, 0x0A};
    const uint8_t bad[] = {0xA0, 0xA1, 0x00, 0x02, 0xB2, 0x01, 0xB4, 0x0D, 0x0A};
    EXPECT_EQ(CReceiver::ReplyId(good), 0xB2);
    EXPECT_EQ(CReceiver::ReplyId(bad), 0);
}

TEST(Events, FireCallsHandlersInOrderAndListsOwnThem) {
    Listener a, b;
    {
        Velmora_receiver::BinaryMsgList list;
        list.Fire(5);  // no handlers: nothing happens
        list.AddHandler(&a, &Listener::OnCode);
        list.AddHandler(&a, &Listener::OnCodeTimesTen);
        auto token = list.AddHandler(&b, &Listener::OnCode);
        EXPECT_EQ(token.list, &list);
        EXPECT_TRUE(token.handler->owned);
        EXPECT_TRUE(token.handler->connected);
        list.Fire(100);
        // The list deletes its handlers here; the leak checker of the sanitizer build tells.
    }
    EXPECT_EQ(a.codes, (std::vector<int>{100, 1000}));
    EXPECT_EQ(b.codes, (std::vector<int>{100}));
}

}  // namespace
}  // namespace wren

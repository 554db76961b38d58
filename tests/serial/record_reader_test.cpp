// The port's two read disciplines on a real pty: records (CR LF lines and binary frames) and
// NUL-terminated loader texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "serial/frame.h"
#include "serial/serial_port.h"
#include "support/pty_peer.h"
#include "support/temp_config.h"
#include "support/wire.h"

using namespace std::chrono_literals;

namespace wren {
namespace {

using test::Bytes;
using test::FrameOf;

// The left side is taken by value, so constants such as kAck can be joined without being changed.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A literal passed here ends at its first NUL, so the tests append Bytes{0} where a terminator has
// to go over the line.
Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

class PortOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Ok());
        ASSERT_TRUE(port.Open(7, 9600)) << "errno " << port.LastOpenError();
    }
    // Reads records until one whole or the limit; returns them in order.
    std::vector<Bytes> Records(int count, int size = kRecordSize) {
        std::vector<Bytes> out;
        for (int i = 0; i < count; ++i) {
            // The 0xEE filler makes any position that ReadLine counts but did not write stand out
            // in the comparison.
            std::vector<uint8_t> buf(static_cast<size_t>(size), 0xEE);
            int n = port.ReadLine(buf.data(), size, Deadline::After(2s));
            // Zero means no whole record came in time. The short list then fails the caller's
            // comparison.
            if (n == 0) break;
            // ReadLine returns the index of the last byte, not a count, hence the + 1.
            out.emplace_back(buf.begin(), buf.begin() + n + 1);
        }
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the far end exists before the
    // port is opened and outlives it.
    test::TempConfig config;
    test::PtyPeer peer{7};
    CSerialPort port;
};

const Bytes kAck = FrameOf({0x83, 0x02});
const std::string kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";

struct RecordCase {
    const char* legend;
    Bytes input;
    std::vector<Bytes> expected;
};

TEST_F(PortOnPty, SplitsTheStreamIntoRecords) {
    const Bytes crlfFrame = FrameOf({0x30, 0x0D, 0x0A, 0x01});
    // After the inner A0 A1 come 22 and the checksum 02, which read as a length of 0x2202, or 8706
    // bytes.
    const Bytes headerInPayload = FrameOf({0x30, 0x11, 0xA0, 0xA1, 0x22});
    const std::vector<RecordCase> cases = {
        {"one NMEA sentence", B(kGga), {B(kGga)}},
        {"garbage before a frame", B("\x13\x37garbage") + kAck, {kAck}},
        {"CR LF inside a payload does not end the frame", crlfFrame, {crlfFrame}},
        // The restarted record's length is read from the bytes after the inner A0 A1, so it
        // runs on until the next frame header starts a record again.
        {"A0 A1 inside a payload restarts the record there", headerInPayload + kAck, {kAck}},
        {"back-to-back records", kAck + kAck + B("abc\r\n"), {kAck, kAck, B("abc\r\n")}},
        {"a frame between NMEA lines", B(kGga) + kAck + B(kGga), {B(kGga), kAck, B(kGga)}},
        {"CR LF at the very start ends nothing", B("\r\n$GPTXT\r\n"), {B("\r\n$GPTXT\r\n")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        // Drops whatever the previous case left, such as an unfinished record, so that it cannot
        // run into this one.
        port.Purge();
        peer.Send(c.input);
        // Asking for just the expected number spares each case the two-second wait for a record
        // that will not come.
        auto got = Records(static_cast<int>(c.expected.size()));
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(PortOnPty, FrameIsFollowedByNulAndReturnsLastPosition) {
    peer.Send(B("xx") + kAck);
    uint8_t buf[64];
    // A non-zero filler, so that the NUL checked behind the frame must have been written by
    // ReadLine.
    std::memset(buf, 0xEE, sizeof buf);
    int n = port.ReadLine(buf, sizeof buf, Deadline::After(2s));
    // A frame has 7 bytes around its payload, so this one has 9 and its last index is 8. The
    // leading "xx" is not counted.
    EXPECT_EQ(n, 2 + 6);  // payload length 2
    EXPECT_EQ(buf[0], 0xA0);
    EXPECT_EQ(buf[n], 0x0A);
    EXPECT_EQ(buf[n + 1], 0x00);
}

TEST_F(PortOnPty, OverlongLineIsCutAtTheBufferAndContinued) {
    Bytes line(1100, 'x');
    line.push_back('\r');
    line.push_back('\n');
    peer.Send(line);
    uint8_t buf[kRecordSize];
    int n = port.ReadLine(buf, kRecordSize, Deadline::After(2s));
    // The buffer holds 1023 x's at 0 to 1022 and a NUL at 1023. For a cut line the result is
    // therefore the position of the NUL, not of the last character.
    EXPECT_EQ(n, 1023);
    EXPECT_EQ(buf[1022], 'x');
    EXPECT_EQ(buf[1023], 0);
    n = port.ReadLine(buf, kRecordSize, Deadline::After(2s));
    // 77 x's are left, and with CR LF that makes 79 bytes, the last at index 78.
    EXPECT_EQ(n, 1100 - 1023 + 1);  // the rest of the x's, then CR LF
    EXPECT_EQ(buf[n], '\n');
}

TEST_F(PortOnPty, UnfinishedRecordEndsAtTheDeadline) {
    peer.Send(B("$GPGGA,no end"));
    uint8_t buf[kRecordSize];
    auto start = std::chrono::steady_clock::now();
    // The part already received is not reported as a record; the result is the same 0 as for
    // silence.
    EXPECT_EQ(port.ReadLine(buf, kRecordSize, Deadline::After(300ms)), 0);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GT(took, 300ms);
    EXPECT_LT(took, 1500ms);
}

TEST_F(PortOnPty, StopFlagEndsAnIdleReadAndIsLowered) {
    // The start of a record: once the read has taken it off the line, it waits for the rest.
    peer.Send(B("$GPGGA,"));
    // All 7 bytes must be queued before the stopper starts, or its wait for an empty queue could
    // succeed before they arrive.
    ASSERT_TRUE(peer.WaitQueued(7));
    std::chrono::steady_clock::time_point raised;
    std::thread stopper([&] {
        // A failure is only noted here and the stop is still raised, since the read below has no
        // deadline and would otherwise not return.
        if (!peer.WaitQueued(0)) ADD_FAILURE() << "the read did not take the bytes";
        raised = std::chrono::steady_clock::now();
        port.SetStop(true);
    });
    uint8_t buf[kRecordSize];
    EXPECT_EQ(port.ReadLine(buf, kRecordSize), 0);
    const auto returned = std::chrono::steady_clock::now();
    // The join comes before raised is read, as the other thread writes it without a lock.
    stopper.join();
    EXPECT_LT(returned - raised, 1500ms);
    EXPECT_FALSE(port.StopRaised());
}

TEST_F(PortOnPty, VanishedDeviceReadsAsClosedWithoutSpinning) {
    peer.Vanish();
    uint8_t buf[kRecordSize];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.ReadLine(buf, kRecordSize), 0);  // no deadline: must not wait for ever
    EXPECT_EQ(port.ReadText(buf, kRecordSize), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_TRUE(port.IsGone());
    const uint8_t frame[] = {0xA0, 0xA1, 0x00, 0x02, 0x02, 0x01, 0x03, 0x0D, 0x0A};
    // Write reports the full length even though the device is gone, so a caller learns of the loss
    // from IsGone, not from this result.
    EXPECT_EQ(port.Write(frame, sizeof frame), static_cast<int>(sizeof frame));
    // The shared one-second limit shows that a command to a vanished device gives up without its
    // usual waits for an answer.
    EXPECT_EQ(port.SendCommand(frame, sizeof frame), Timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
}

TEST_F(PortOnPty, ReadTextStopsAtNulAndAfterIdle) {
    uint8_t buf[kRecordSize] = {};
    peer.Send(Bytes{'O', 'K', 0, 'E', 'N', 'D', 0});
    // ReadText returns the number of characters before the NUL, unlike ReadLine with its last
    // index.
    EXPECT_EQ(port.ReadText(buf, kRecordSize), 2);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "OK");
    // Clearing the buffer keeps the remains of the last text from passing for part of the next
    // one.
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(port.ReadText(buf, kRecordSize), 3);  // the read-ahead keeps what followed
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "END");

    std::memset(buf, 0, sizeof buf);
    peer.Send(B("OK"));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.ReadText(buf, kRecordSize), 2);
    // With no NUL on the line, the text is complete only once the line has been quiet for a while.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

TEST_F(PortOnPty, PurgeDropsReadAheadToo) {
    peer.Send(Bytes{'O', 'K', 0, 'E', 'N', 'D', 0});
    uint8_t buf[kRecordSize] = {};
    ASSERT_EQ(port.ReadText(buf, kRecordSize), 2);  // "END" now waits in the read-ahead
    port.Purge();
    std::memset(buf, 0, sizeof buf);
    // Had "END" survived the purge, this would return 3.
    EXPECT_EQ(port.ReadText(buf, kRecordSize), 0);
}

TEST_F(PortOnPty, WaitReplyCases) {
    struct Case {
        const char* legend;
        Bytes input;
        const char* expected;
        bool result;
    };
    // A text that ends with the expected reply counts, as in the sentence tail, where no NUL
    // separates the two. An error text gives false at once, while other texts are passed over.
    const std::vector<Case> cases = {
        {"OK and NUL", Bytes{'O', 'K', 0}, "OK", true},
        {"an error text ends the wait", B("Error5") + Bytes{0}, "OK", false},
        {"a reply right behind another", Bytes{'O', 'K', 0, 'E', 'N', 'D', 0}, "END", true},
        {"a reply behind the tail of a sentence", B("*47\r\nOK") + Bytes{0}, "OK", true},
        {"other texts are skipped", B("hello") + Bytes{0} + B("OK") + Bytes{0}, "OK", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        port.Purge();
        peer.Send(c.input);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(port.WaitReply(c.expected), c.result);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    }
}

TEST_F(PortOnPty, ReplyThatCameBeforeTheWaitIsKept) {
    // "OK" for a block and "END" right behind it, both in before the waits begin.
    const uint8_t block[16] = {};
    port.SendNoWait(block, sizeof block);
    peer.Send(Bytes{'O', 'K', 0, 'E', 'N', 'D', 0});
    // Both replies, 7 bytes with their NULs, are in before the first wait, so a wait that purged
    // its input would lose them.
    ASSERT_TRUE(peer.WaitQueued(7));
    EXPECT_TRUE(port.WaitReply("OK"));
    EXPECT_TRUE(port.WaitReply("END"));
}

TEST(SerialOpen, FailuresSayWhy) {
    test::TempConfig config;
    CSerialPort port;
    EXPECT_FALSE(port.Open(99, 9600));  // no entry, no fixed device
    EXPECT_EQ(port.LastOpenError(), ENOENT);
    EXPECT_FALSE(port.IsOpen());
    // Number and rate are those of the last attempt, even a failed one, and they also survive
    // Close, as checked below.
    EXPECT_EQ(port.PortNumber(), 99);
    EXPECT_EQ(port.BaudRate(), 9600);

    test::PtyPeer peer(12);
    EXPECT_FALSE(port.Open(12, 12345));  // termios has no such rate
    EXPECT_EQ(port.LastOpenError(), EINVAL);
    ASSERT_TRUE(port.Open(12, 4800));
    port.Close();
    EXPECT_EQ(port.PortNumber(), 12);
    EXPECT_EQ(port.BaudRate(), 4800);
}

TEST(SerialOpen, SecondOpenOfABusyPortFails) {
    test::TempConfig config;
    test::PtyPeer peer(3);
    // Both objects live in this process, so the lock has to work between two opens of the same
    // process too.
    CSerialPort first, second;
    ASSERT_TRUE(first.Open(3, 9600));
    EXPECT_FALSE(second.Open(3, 9600));  // refused for root too, by the lock
    EXPECT_EQ(second.LastOpenError(), EBUSY);
    EXPECT_FALSE(second.IsOpen());
    first.Close();
    EXPECT_TRUE(second.Open(3, 9600));  // the same object opens once the port is free
}

TEST(SerialOpen, SettingsReachTheLine) {
    test::TempConfig config;
    test::PtyPeer peer(5);
    CSerialPort port;
    ASSERT_TRUE(port.Open(5, 57600));
    // Line settings belong to the terminal, not to a descriptor, so a second descriptor reads back
    // what the port has set. O_NOCTTY keeps the pty from becoming the controlling terminal.
    int fd = ::open(peer.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    ::close(fd);
    EXPECT_EQ(cfgetospeed(&tio), B57600);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // With software flow control on, the bytes 0x11 and 0x13 in binary data would be taken as
    // start and stop signals.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
}

// BuildMessage returns the payload length plus 7. The checksum is the XOR of the payload: 02 ^ 01
// = 03, and a single 30 is its own checksum.
TEST(Frame, BuildAndCheck) {
    uint8_t out[16];
    const uint8_t probe[] = {0x02, 0x01};
    ASSERT_EQ(BuildMessage(out, probe, 2), 9);
    EXPECT_EQ(Bytes(out, out + 9), (Bytes{0xA0, 0xA1, 0x00, 0x02, 0x02, 0x01, 0x03, 0x0D, 0x0A}));
    const uint8_t one[] = {0x30};
    ASSERT_EQ(BuildMessage(out, one, 1), 8);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{0xA0, 0xA1, 0x00, 0x01, 0x30, 0x30, 0x0D, 0x0A}));

    struct Case {
        Bytes frame;
        // 1 is an ACK, 2 a NACK and 0 neither.
        int verdict;
    };
    const std::vector<Case> cases = {
        {{0xA0, 0xA1, 0x00, 0x02, 0x83, 0x02, 0x81, 0x0D, 0x0A}, 1},
        {{0xA0, 0xA1, 0x00, 0x02, 0x84, 0x02, 0x86, 0x0D, 0x0A}, 2},
        {{0xA0, 0xA1, 0x00, 0x02, 0x83, 0x00, 0x83, 0x0D, 0x0A}, 0},  // ACK for ID 0
        {{0xA0, 0xA1, 0x00, 0x02, 0x83, 0x02, 0x55, 0x0D, 0x0A}, 1},  // checksum not examined
        {{0xA0, 0xA1, 0x00, 0x02, 0x83, 0x02, 0x81, 0x0D, 0x0B}, 0},
    };
    // The second argument is the index of the last byte, as ReadLine returns it: a payload of 2
    // gives 8 for a 9-byte frame.
    for (const auto& c : cases) EXPECT_EQ(CheckAck(c.frame.data(), c.frame[3] + 6), c.verdict);
}

}  // namespace
}  // namespace wren

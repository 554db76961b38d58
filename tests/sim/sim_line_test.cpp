// The sim's binary commands, its rate and its pacing, seen from the host's end of the pty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_fixture.h"
#include "sim/stored_data.h"

namespace wren::sim::test {
namespace {

// Spelled out in full, so the frame layout is checked without relying on FrameOf: start bytes A0
// A1, the length 2, the payload, its XOR and 0D 0A. Here 02 XOR 01 gives 03, and in the ACK 83 XOR
// 02 gives 81.
const Bytes kProbe = {0xA0, 0xA1, 0x00, 0x02, 0x02, 0x01, 0x03, 0x0D, 0x0A};
const Bytes kProbeAck = {0xA0, 0xA1, 0x00, 0x02, 0x83, 0x02, 0x81, 0x0D, 0x0A};

// Makes a stop condition for ReadUntil, so a read ends as soon as the expected length has come
// instead of using up its limit.
auto AtLeast(size_t n) {
    return [n](const Bytes& b) { return b.size() >= n; };
}

TEST_F(SimTest, ProbeIsAcknowledgedWithTheExactFrame) {
    ASSERT_NO_FATAL_FAILURE(Start(Quiet(9600)));
    Host host(Sim().SlavePath(), 9600);
    host.Write(kProbe);
    EXPECT_EQ(host.ReadUntil(AtLeast(kProbeAck.size()), 2s), kProbeAck);
    auto frames = Sim().Snapshot().frames;
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, (Bytes{0x02, 0x01}));
}

struct CommandCase {
    const char* legend;
    Bytes sent;
    Faults faults;
    Bytes reply;  // empty: no answer at all
};

// One sim serves all rows, and the faults are set again before each command, so a row with none
// does not inherit those of the row before.
TEST_F(SimTest, CommandsAreAnsweredFromTheTableWithFaultsApplied) {
    Faults nack02;
    nack02.points = {NackFrames(0x02)};
    Faults silent02;
    silent02.points = {SilentFrames(0x02)};
    Bytes badChecksum = kProbe;
    // Byte 6 is the checksum, which turns from 03 into FC. Such a frame gets neither an ACK nor a
    // NACK.
    badChecksum[6] ^= 0xFF;
    // Each A0 here is followed by something other than A1, so the reader must give up the false
    // start and still find the real frame after it.
    Bytes noisyProbe = {0x11, 0xA0, 0x22, 0xA0, 0x0D, 0x0A};
    noisyProbe.insert(noisyProbe.end(), kProbe.begin(), kProbe.end());
    auto then = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The answer's payload is the ID 0xD2, the slot number 9 and 37 zeros.
    Bytes erasedPoint(39, 0);  // a return point never stored: its index and zeros
    erasedPoint[0] = 0xD2;
    erasedPoint[1] = 9;

    const CommandCase cases[] = {
        {"unknown message ID", FrameOf({0x7F, 0x00}), {}, FrameOf({0x84, 0x7F})},
        {"probe with its ID on the NACK list", kProbe, nack02, FrameOf({0x84, 0x02})},
        {"probe with its ID on the silent list", kProbe, silent02, {}},
        {"baud change to an unknown rate code",
         FrameOf({0x05, 0x00, 0x07, 0x00}),
         {},
         FrameOf({0x84, 0x05})},
        {"probe with a wrong checksum", badChecksum, {}, {}},
        {"probe after bytes that look like a frame start", noisyProbe, {}, kProbeAck},
        {"0x64 is answered by ACK, then 0xD3",
         FrameOf({0x64}),
         {},
         then(FrameOf({0x83, 0x64}), FrameOf({0xD3, kQuery64Answer}))},
        {"0x63 of an empty slot",
         FrameOf({0x63, 9}),
         {},
         then(FrameOf({0x83, 0x63}), FrameOf(erasedPoint))},
        {"0x60 with a short payload", FrameOf({0x60, 1, 2}), {}, FrameOf({0x84, 0x60})},
    };
    Options o = Quiet(115200);
    o.pace = false;
    ASSERT_NO_FATAL_FAILURE(Start(o));
    Host host(Sim().SlavePath(), 115200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        Sim().SetFaults(c.faults);
        host.Write(c.sent);
        // Silence can only be shown by waiting. In the other branch the read stops at the expected
        // length, and surplus bytes would stay on the line and spoil the next row.
        if (c.reply.empty()) {
            EXPECT_EQ(host.ReadFor(300ms), Bytes{});
        } else {
            EXPECT_EQ(host.ReadUntil(AtLeast(c.reply.size()), 2s), c.reply);
        }
    }
}

struct ReaderCase {
    const char* legend;
    Bytes stream;
    std::vector<std::string> texts;  // in order; a frame is shown as "frame"
};

Bytes Text(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// The reader takes its bytes one at a time; texts must be found whole wherever they start.
TEST(FrameReader, FindsTextsAndFramesByteByByte) {
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const Bytes longText(kMaxText + 80, 'x');
    // In the third row the false frame announces 5 bytes of payload. "$B" with its NUL and two z's
    // fill them, so z's stand where the checksum and end bytes belong; the reader must then go
    // back and find the text inside.
    const ReaderCase cases[] = {
        {"a text, then a frame",
         join({Text("$LOADER DOWNLOAD"), kProbe}),
         {"$LOADER DOWNLOAD", "frame"}},
        {"a text without its NUL past the limit is dropped",
         join({{'$'}, longText, Text("$A")}),
         {"$A"}},
        {"a text inside a frame with broken markers, after a longer text",
         join({Text("$LONGER"), {0xA0, 0xA1, 0x00, 0x05}, Text("$B"), Bytes(8, 'z'), kProbe}),
         {"$LONGER", "$B", "frame"}},
        {"two texts back to back", join({Text("$C"), Text("$D")}), {"$C", "$D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        // A new reader for each row, so that half-read bytes of one stream do not leak into the
        // next.
        FrameReader reader;
        std::vector<HostItem> items;
        for (uint8_t b : c.stream) reader.Feed(b, &items);
        std::vector<std::string> got;
        for (const HostItem& item : items) {
            got.push_back(item.kind == HostItem::Kind::Text ? item.text : "frame");
        }
        EXPECT_EQ(got, c.texts);
    }
}

// The noise must not contain the bytes that end a line or a text or start a sentence or a frame,
// so that a host at the wrong rate cannot take it for data. The 1500 ms leave time for at least
// one burst of the once-a-second stream.
TEST_F(SimTest, AtAnotherRateTheHostGetsOnlyNoiseAndIsNotHeard) {
    Options o = Quiet(9600);
    o.nmea = true;
    ASSERT_NO_FATAL_FAILURE(Start(o));
    Host host(Sim().SlavePath(), 19200);
    host.Write(kProbe);
    Bytes got = host.ReadFor(1500ms);
    EXPECT_FALSE(got.empty()) << "the NMEA stream should still arrive, as noise";
    for (uint8_t b : Bytes{0x0A, 0x0D, 0xA0, 0x00, '$'}) {
        EXPECT_EQ(std::count(got.begin(), got.end(), b), 0) << "byte " << int(b);
    }
    EXPECT_TRUE(Sim().Snapshot().frames.empty());
}

// The ACK has to arrive before the rate changes, as the host still listens at 9600. The last probe
// goes out at the old rate, where noise may come back, so the test only requires that no ACK is in
// it.
TEST_F(SimTest, BaudChangeIsAcknowledgedAtTheOldRateThenOnlyTheNewRateIsHeard) {
    ASSERT_NO_FATAL_FAILURE(Start(Quiet(9600)));
    Host host(Sim().SlavePath(), 9600);
    host.Write(FrameOf({0x05, 0x00, 0x05, 0x02}));  // code 5: 115200
    Bytes ack = FrameOf({0x83, 0x05});
    EXPECT_EQ(host.ReadUntil(AtLeast(ack.size()), 2s), ack);
    EXPECT_TRUE(Sim().WaitFor([](const Observed& o) { return o.baud == 115200; }, 2s));

    host.Reopen(115200);
    host.Write(kProbe);
    EXPECT_EQ(host.ReadUntil(AtLeast(kProbeAck.size()), 2s), kProbeAck);

    host.Reopen(9600);
    host.Write(kProbe);
    EXPECT_FALSE(Contains(host.ReadFor(700ms), kProbeAck));
}

TEST_F(SimTest, AnswersWaitForTheCommandsLineTimeAndTheReplyDelay) {
    Options o = Quiet(4800);
    o.replyDelayMs = 300;
    ASSERT_NO_FATAL_FAILURE(Start(o));
    Host host(Sim().SlavePath(), 4800);
    auto sent = Host::Clock::now();
    host.Write(kProbe);
    EXPECT_EQ(host.ReadUntil(AtLeast(kProbeAck.size()), 3s), kProbeAck);
    // 9 bytes in at 4800 baud take 18.75 ms, and 9 out as many again.
    EXPECT_GE(Host::Clock::now() - sent, 300ms + 37ms);
}

TEST_F(SimTest, OutputLeavesAtTheLineRate) {
    Options o = Quiet(4800);
    o.nmea = true;
    ASSERT_NO_FATAL_FAILURE(Start(o));
    Host host(Sim().SlavePath(), 4800);
    // One second's sentences, from GGA to the end of RMC.
    auto burst = [](const std::string& text, size_t* gga, size_t* end) {
        *gga = text.find("$GPGGA");
        // A missing GGA is passed on as npos through both steps, so the burst counts as complete
        // only when the line end after RMC has arrived.
        size_t rmc = *gga == std::string::npos ? *gga : text.find("$GPRMC", *gga);
        *end = rmc == std::string::npos ? rmc : text.find('\n', rmc);
        return *end != std::string::npos;
    };
    std::vector<std::pair<Host::Clock::time_point, size_t>> grew;  // when the stream got longer
    size_t gga = 0, end = 0;
    Bytes got = host.ReadUntil(
        [&](const Bytes& b) {
            // ReadUntil may ask again without new bytes, so only a change in length is logged,
            // with the time it was first seen.
            if (grew.empty() || grew.back().second != b.size()) {
                grew.emplace_back(Host::Clock::now(), b.size());
            }
            return burst(std::string(b.begin(), b.end()), &gga, &end);
        },
        4s);
    ASSERT_TRUE(burst(std::string(got.begin(), got.end()), &gga, &end));
    // Finds when the byte at pos had arrived: the first entry whose length exceeds pos. With
    // lengths 0, 40 and 90, byte 40 came with the third. An entry exists for any pos inside the
    // final stream, since its full length was logged too.
    auto readAt = [&](size_t pos) {
        return std::find_if(grew.begin(), grew.end(), [&](auto& g) { return g.second > pos; })
            ->first;
    };
    // At 480 bytes a second; half of that leaves room for a host that reads late.
    auto lineTime = std::chrono::milliseconds((end - gga) * 1000 / 480);
    // A burst of 480 bytes, for example, has a line time of 1000 ms and must be spread over at
    // least 500 ms.
    EXPECT_GE(readAt(end) - readAt(gga), lineTime / 2) << end - gga << " bytes";
}

}  // namespace
}  // namespace wren::sim::test

// The general fault switch: its text form, and each kind striking the K-th item of a stage while
// the items around it are answered as usual.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/fault_spec.h"
#include "sim/fault_switch.h"
#include "sim/sim_fixture.h"
#include "sim/state_file.h"

namespace wren::sim::test {
namespace {

// The limit for one text reply. A case that expects silence spends all of it before ReadText
// returns "".
constexpr auto kReplyWait = 1500ms;
// A payload starts with its message ID. The sim answers with 0x83 and that ID when it accepts a
// command, and with 0x84 and the ID when it refuses.
const Bytes kProbe = FrameOf({0x02, 0x01});
const Bytes kProbeAck = FrameOf({0x83, 0x02});
const Bytes kProbeNack = FrameOf({0x84, 0x02});
// The third payload byte is the rate code, and 5 selects 115200. Once this command is done, the
// host must reopen its line at that rate to be understood.
const Bytes kTo115200 = FrameOf({0x05, 0x00, 0x05, 0x02});
const Bytes kAnnounce = FrameOf({0x35});

// A text that does not parse marks the test as failed but does not stop it, so the caller goes on
// with whatever fault was left in f.
StageFault Parsed(const std::string& text) {
    StageFault f;
    EXPECT_TRUE(ParseStageFault(text, &f)) << text;
    return f;
}

// Checks both directions with one table: each text must parse to its fault, and the fault must
// format back to the very same text.
TEST(FaultSpec, SwitchTextsReadAndWriteBack) {
    using K = FaultKind;
    using S = FaultStage;
    // The fault's fields are kind, stage, message ID and K. An ID of -1 means that no ID was
    // named, and a K of 0 that no count was given. A bare number is a count over any stage, so
    // "vanish@12" gives K 12 and no ID, while "nack@0x05:2" gives ID 5 and K 2.
    const struct {
        const char* text;
        StageFault fault;
    } cases[] = {
        {"silence@block:2", {K::Silence, S::Block, -1, 2}},
        {"nack@0x05:2", {K::Nack, S::Frame, 0x05, 2}},
        {"nack@0x05", {K::Nack, S::Frame, 0x05, 0}},
        {"vanish@12", {K::Vanish, S::Any, -1, 12}},
        {"garbage@frame:1", {K::Garbage, S::Frame, -1, 1}},
        {"slow@eph-end", {K::Slow, S::EphEnd, -1, 0}},
        {"rate@srec:432", {K::Rate, S::Srec, -1, 432}},
        {"vanish@nmea:3", {K::Vanish, S::Nmea, -1, 3}},
        {"nack@download:1", {K::Nack, S::Download, -1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Parsed(c.text), c.fault) << c.text;
        EXPECT_EQ(FormatStageFault(c.fault), c.text);
    }
    // Refused are a missing kind, stage or count, unknown names, a K of zero, a negative number,
    // an ID that does not fit in one byte, and characters left over after the count.
    for (const char* bad : {"silence", "silence@", "loud@block:1", "silence@block:0",
                            "silence@block:", "silence@blocks:1", "nack@0x100", "nack@0:1",
                            "silence@-1", "silence@block:1x", "@block:1"}) {
        StageFault f;
        EXPECT_FALSE(ParseStageFault(bad, &f)) << bad;
    }
}

class FaultSwitchTest : public SimTest {
protected:
    // With pacing off, answers are not held to the line rate, so the short waits in these tests
    // are spent on the fault and not on transmission time.
    Options Unpaced(int baud, std::vector<StageFault> points) {
        Options o = Quiet(baud);
        o.pace = false;
        o.faults.points = std::move(points);
        return o;
    }

    // Writes a frame and returns what came back within the wait.
    Bytes Exchange(Host& host, const Bytes& frame, std::chrono::milliseconds wait = 300ms) {
        // Reads for the whole wait instead of stopping at an expected length. Extra bytes
        // therefore show up in the comparison, and an empty result means that nothing came in that
        // time.
        host.Write(frame);
        return host.ReadFor(wait);
    }
};

// K counts only frames with the named ID. The 0x05 command between the first two probes does not
// advance the count, so the second probe is refused and the third is acknowledged again, which
// shows that the fault strikes once.
TEST_F(FaultSwitchTest, OnlyTheKthFrameOfItsIdMeetsTheFault) {
    ASSERT_NO_FATAL_FAILURE(Start(Unpaced(9600, {Parsed("nack@0x02:2")})));
    Host host(Sim().SlavePath(), 9600);
    EXPECT_EQ(Exchange(host, kProbe), kProbeAck);
    EXPECT_EQ(Exchange(host, kTo115200), FrameOf({0x83, 0x05}));
    // The sim changed its rate after acknowledging the command, so a probe sent at 9600 from here
    // on would not be heard.
    host.Reopen(115200);
    EXPECT_EQ(Exchange(host, kProbe), kProbeNack);
    EXPECT_EQ(Exchange(host, kProbe), kProbeAck);
    Observed seen = Sim().Snapshot();
    EXPECT_EQ(seen.strikes, 1);
    EXPECT_EQ(seen.struck, std::vector<std::string>{"nack@0x02:2"});
    std::vector<std::string> answers;
    for (const ReceivedFrame& f : seen.frames) answers.push_back(f.answer);
    EXPECT_EQ(answers, (std::vector<std::string>{"ack", "ack", "nack", "ack"}));
}

// The rate command makes the two halves of a fault visible: the reply tells what the host was
// told, and the sim's rate afterwards tells whether the command was carried out. A garbled answer
// leaves the sim at 115200 although the host never saw an ACK, and a rate fault does the opposite.
TEST_F(FaultSwitchTest, EachKindOnAFrame) {
    const Bytes ack = FrameOf({0x83, 0x05});
    const struct {
        const char* fault;
        Bytes reply;    // expected as it stands, unless garbled
        bool garbled;   // random bytes of the reply's length in its place
        int baudAfter;  // the sim's rate once the answer has gone
    } cases[] = {
        {"silence@1", {}, false, 9600},  // neither answered nor done
        {"nack@frame:1", FrameOf({0x84, 0x05}), false, 9600},
        {"rate@0x05:1", ack, false, 9600},      // acknowledged, not done
        {"garbage@0x05:1", ack, true, 115200},  // done, the answer lost
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_NO_FATAL_FAILURE(Start(Unpaced(9600, {Parsed(c.fault)})));
        Host host(Sim().SlavePath(), 9600);
        const Bytes reply = Exchange(host, kTo115200);
        if (c.garbled) {
            // The random bytes cannot be predicted, so only their number and their difference from
            // the real ACK are checked.
            EXPECT_EQ(reply.size(), c.reply.size());
            EXPECT_NE(reply, c.reply);
        } else {
            EXPECT_EQ(reply, c.reply);
        }
        // Waits for the rate instead of reading it once, because the change may follow the answer.
        // Where 9600 is expected the condition can hold at once.
        EXPECT_TRUE(Sim().WaitFor([&](const Observed& o) { return o.baud == c.baudAfter; }, 1s));
        Sim().Stop();
    }
}

TEST_F(FaultSwitchTest, SlowAnswerComesNearTheEndOfTheWait) {
    ASSERT_NO_FATAL_FAILURE(Start(Unpaced(9600, {Parsed("slow@0x02:1")})));
    Host host(Sim().SlavePath(), 9600);
    // Taken before the write, so the measured time cannot come out shorter than the delay itself.
    const auto start = std::chrono::steady_clock::now();
    host.Write(kProbe);
    // Nine bytes are the whole ACK: two start bytes, two of length, two of payload, a checksum and
    // two end bytes.
    EXPECT_EQ(host.ReadUntil([](const Bytes& b) { return b.size() >= 9; }, 2s), kProbeAck);
    // The host's probe waits 700 ms; the answer comes after 500.
    EXPECT_GE(std::chrono::steady_clock::now() - start, kSlowProbe);
}

// The count without a stage takes in any item, here the two probes. The second gets no byte back,
// and the read ends at the hang-up instead of running to its 2 s limit.
TEST_F(FaultSwitchTest, VanishTakesTheDeviceAway) {
    ASSERT_NO_FATAL_FAILURE(Start(Unpaced(9600, {Parsed("vanish@2")})));
    Host host(Sim().SlavePath(), 9600);
    EXPECT_EQ(Exchange(host, kProbe), kProbeAck);
    host.Write(kProbe);
    bool hungUp = false;
    EXPECT_TRUE(host.ReadUntil([](const Bytes&) { return false; }, 2s, &hungUp).empty());
    EXPECT_TRUE(hungUp);
    EXPECT_EQ(Sim().Snapshot().mode, Mode::Vanished);
}

// The loader's texts and blocks: S-record lines of an image the sim accepts, then a pre-loader
// of two blocks, the second short (8192 + 32 bytes: "OK" after both, then "END").
const std::vector<std::string> kSrec = {
    "S00F000068656C6C6F202020202000003C",
    "S111003848656C6C6F20776F726C642E0A0042",
    "S9030000FC",
};
// Within 256 bytes in a row the factor 7 gives each value once, and the added i >> 8 shifts the
// pattern for the next 256. Byte 0 is 0, byte 256 is 1 and byte 8192 is 32, so the second block
// does not repeat the start of the first.
const Bytes kImage = [] {
    Bytes b(8192 + 32);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    return b;
}();

// Announces the image's length and the sum of its bytes modulo 256. For kImage the bytes add up to
// 1048976, so the text reads "BINSIZE = 8224 Checksum = 144 Loopnumber = 1 ", with the space at
// the end.
std::string BinSize() {
    unsigned sum = 0;
    for (uint8_t x : kImage) sum += x;
    return "BINSIZE = " + std::to_string(kImage.size()) +
           " Checksum = " + std::to_string(sum % 256) + " Loopnumber = 1 ";
}

// What the host was told in one loader run. An empty string stands for a reply that did not come
// in time, and an empty list of replies means the run ended before BINSIZE was sent.
struct LoaderRun {
    std::string download;
    std::vector<std::string> replies;  // to BINSIZE and each block, then "END", until one fails
};

// Plays the host's side of a transfer: the download command, the S-record lines, BINSIZE, the
// blocks and the closing text. It stops at the first reply that is not "OK", so the last entry
// shows where a fault struck.
LoaderRun RunLoader(Host& host, Simulator& sim) {
    LoaderRun r;
    host.Write(TextOf("$LOADER DOWNLOAD"));
    r.download = host.ReadText(kReplyWait);
    if (r.download != "OK") return r;
    for (const std::string& line : kSrec) host.Write(TextOf(line + "\n"));
    // The S-record lines get no reply that is read here, so the sim's mode is the sign that the
    // loader has taken over. Sending BINSIZE earlier could reach the sim before it is ready.
    if (!sim.WaitFor([](const Observed& o) { return o.mode == Mode::BinaryLoader; }, 2s)) return r;
    // The rate is taken from the sim and not assumed, which lets the run go on when a fault keeps
    // the loader at 9600.
    host.Reopen(sim.Snapshot().baud);
    host.Write(TextOf(BinSize()));
    r.replies.push_back(host.ReadText(kReplyWait));
    // The reply to BINSIZE is already in the list, so back() has an entry to look at on the first
    // pass. The 8224 bytes go out as blocks of 8192 and 32, each sent only after an "OK" to the
    // step before.
    for (size_t pos = 0; pos < kImage.size() && r.replies.back() == "OK";) {
        const size_t len = std::min<size_t>(8192, kImage.size() - pos);
        host.Write(Bytes(kImage.begin() + static_cast<long>(pos),
                         kImage.begin() + static_cast<long>(pos + len)));
        pos += len;
        r.replies.push_back(host.ReadText(kReplyWait));
    }
    // The closing text is awaited only when the last block was accepted. A clean run thus has four
    // replies: "OK" to BINSIZE, "OK" to each of the two blocks, then "END".
    if (r.replies.back() == "OK") r.replies.push_back(host.ReadText(kReplyWait));
    return r;
}

// Each row strikes one stage, and the replies end with the first that is not "OK". In the
// rate@srec:3 row the transfer still completes, because only the change of rate is left out and
// the host follows the sim's real rate.
TEST_F(FaultSwitchTest, LoaderStagesMeetTheirFaults) {
    using V = std::vector<std::string>;
    const struct {
        const char* fault;
        std::string download;
        V replies;
        int preLoadersConfirmed;
        int baud;  // the loader's rate
    } cases[] = {
        {"nack@download:1", "Error5", {}, 0, 9600},
        {"silence@download", "", {}, 0, 9600},
        {"nack@srec:2", "OK", {"Error1"}, 0, 115200},  // a refused line fails the BINSIZE
        {"rate@srec:3", "OK", {"OK", "OK", "OK", "END"}, 1, 9600},
        {"silence@binsize:1", "OK", {""}, 0, 115200},
        {"nack@block:2", "OK", {"OK", "OK", "Error5"}, 0, 115200},
        {"silence@block:1", "OK", {"OK", ""}, 0, 115200},
        {"nack@end:1", "OK", {"OK", "OK", "OK", "Error5"}, 0, 115200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_NO_FATAL_FAILURE(Start(Unpaced(9600, {Parsed(c.fault)})));
        Host host(Sim().SlavePath(), 9600);
        const LoaderRun r = RunLoader(host, Sim());
        EXPECT_EQ(r.download, c.download);
        EXPECT_EQ(r.replies, c.replies);
        const Observed seen = Sim().Snapshot();
        EXPECT_EQ(seen.preLoadersCompleted, c.preLoadersConfirmed);
        // Without replies the loader was not entered, so its rate says nothing.
        if (!c.replies.empty()) {
            EXPECT_EQ(seen.baud, c.baud);
        }
        EXPECT_EQ(seen.strikes, 1);
        Sim().Stop();
    }
}

// Separates what the receiver did from what it confirmed: the image is stored whole, yet the count
// of completed pre-loaders stays at zero because the closing text was garbled.
TEST_F(FaultSwitchTest, GarbledEndLeavesTheTransferUnconfirmed) {
    ASSERT_NO_FATAL_FAILURE(Start(Unpaced(9600, {Parsed("garbage@end:1")})));
    Host host(Sim().SlavePath(), 9600);
    const LoaderRun r = RunLoader(host, Sim());
    ASSERT_EQ(r.replies.size(), 4u);
    EXPECT_EQ((std::vector<std::string>(r.replies.begin(), r.replies.begin() + 3)),
              (std::vector<std::string>{"OK", "OK", "OK"}));
    // Random bytes may or may not contain a NUL, so the text can be anything, even empty; only
    // "END" is ruled out.
    EXPECT_NE(r.replies[3], "END");
    const Observed seen = Sim().Snapshot();
    EXPECT_EQ(seen.preLoader, kImage) << "the receiver took the image";
    EXPECT_EQ(seen.preLoadersCompleted, 0) << "but the host was never told";
}

TEST_F(FaultSwitchTest, EphemerisStagesMeetTheirFaults) {
    // One short block: its length divides the bytes sent, so "OK" follows it, then "END".
    const Bytes file(100, 0x01);
    // A hundred bytes of value 1 add up to 100, so the length and both checksum fields carry the
    // same number.
    const std::string header = "BINSIZE = 100 Checksum = 100 Checksumb = 100 ";
    using V = std::vector<std::string>;
    // The confirmed count rises only when "END" itself goes out. A block that is accepted with
    // "OK" but followed by silence still counts as 0.
    const struct {
        const char* fault;
        std::string headerReply;
        V blockReplies;
        int confirmed;
    } cases[] = {
        {"nack@eph-header:1", "Error5", {}, 0},   {"vanish@eph-header:1", "", {}, 0},
        {"nack@eph-block", "OK", {"Error5"}, 0},  {"silence@eph-end:1", "OK", {"OK", ""}, 0},
        {"garbage@0x35", "OK", {"OK", "END"}, 1},  // the header is taken after a garbled ACK too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_NO_FATAL_FAILURE(Start(Unpaced(115200, {Parsed(c.fault)})));
        Host host(Sim().SlavePath(), 115200);
        host.Write(kAnnounce);
        // Takes the answer to the announcement off the line first. It is a binary frame with a
        // zero in its length field, which ReadText would otherwise take for the end of a text.
        host.ReadFor(200ms);
        host.Write(TextOf(header));
        EXPECT_EQ(host.ReadText(kReplyWait), c.headerReply);
        if (c.headerReply == "OK") host.Write(file);
        V replies;
        // Reads exactly as many replies as the row expects, so a refused header costs no further
        // waiting.
        for (size_t i = 0; i < c.blockReplies.size(); ++i) {
            replies.push_back(host.ReadText(kReplyWait));
        }
        EXPECT_EQ(replies, c.blockReplies);
        EXPECT_EQ(Sim().Snapshot().ephemerisCompleted, c.confirmed);
        Sim().Stop();
    }
}

// The read ends after 700 ms, before the second second's sentences are due. A fault on the second
// burst therefore leaves the first one whole, as the last row shows.
TEST_F(FaultSwitchTest, NmeaSecondsMeetTheirFaults) {
    const Bytes gga = {'$', 'G', 'P', 'G', 'G', 'A'};
    const struct {
        const char* fault;
        bool sentencesFirstSecond;
        bool hungUp;
    } cases[] = {
        {"silence@nmea:1", false, false},
        {"garbage@nmea:1", false, false},
        {"vanish@nmea:1", false, true},
        {"silence@nmea:2", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Options o = Unpaced(9600, {Parsed(c.fault)});
        o.nmea = true;
        ASSERT_NO_FATAL_FAILURE(Start(o));
        // The first second's sentences go out at once, maybe before the host opens the port;
        // the second's a second later.
        Host host(Sim().SlavePath(), 9600, /*keepInput=*/true);
        bool hungUp = false;
        const Bytes got = host.ReadUntil([](const Bytes&) { return false; }, 700ms, &hungUp);
        EXPECT_EQ(Contains(got, gga), c.sentencesFirstSecond);
        EXPECT_EQ(hungUp, c.hungUp);
        // The fault is a C string, so one side is made a std::string to compare characters and not
        // pointers.
        if (c.fault == std::string("garbage@nmea:1")) {
            EXPECT_GT(got.size(), 100u) << "random bytes in place of the sentences";
        }
        Sim().Stop();
    }
}

// The sim's rate and the host's line setting are reported apart: the sim ends at 115200 while the
// host last set 19200. The frame list holds three entries, of which the second probe, struck by
// the silence, has the answer "none".
TEST_F(FaultSwitchTest, StateFileTellsWhatTheReceiverHeardAndConfirmed) {
    ASSERT_NO_FATAL_FAILURE(Start(Unpaced(9600, {Parsed("silence@0x02:2")})));
    {
        Host host(Sim().SlavePath(), 9600);
        EXPECT_EQ(Exchange(host, kProbe), kProbeAck);
        EXPECT_TRUE(Exchange(host, kProbe).empty());
        EXPECT_EQ(Exchange(host, kTo115200), FrameOf({0x83, 0x05}));
        host.Reopen(115200);
        // The sim must have reached 115200 before the host moves its line on, or the two rates in
        // the file could not be told apart reliably.
        ASSERT_TRUE(Sim().WaitFor([](const Observed& o) { return o.baud == 115200; }, 1s));
        host.Reopen(19200);  // the host leaves its line at 19200
    }
    Sim().Stop();
    ASSERT_TRUE(WriteStateFiles(m_dir, Sim().Snapshot()));
    std::ifstream in(m_dir / "state.json");
    // With exceptions off, a broken file yields a discarded value that fails the comparison below
    // instead of throwing.
    const nlohmann::json state = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    // The start time cannot be known beforehand, so the expected value comes from the same
    // snapshot data, in milliseconds.
    const long long since = std::chrono::duration_cast<std::chrono::milliseconds>(
                                Sim().Snapshot().fix.since.time_since_epoch())
                                .count();
    // In these lists, pairs that begin with a string become an object and other lists an array.
    // The empty list needs json::array(), since empty braces would give null.
    const nlohmann::json expected = {
        {"baud", 115200},
        {"host_baud", 19200},
        {"mode", "normal"},
        {"preloaders_confirmed", 0},
        {"firmware_confirmed", 0},
        {"ephemeris_confirmed", 0},
        {"status_replies", 0},
        {"bad_srec_lines", 0},
        {"strikes", 1},
        {"struck", {"silence@0x02:2"}},
        {"frames",
         {{{"id", 2}, {"answer", "ack"}},
          {{"id", 2}, {"answer", "none"}},
          {{"id", 5}, {"answer", "ack"}}}},
        {"rom_acked", nlohmann::json::array()},
        {"fix",
         {{"fixed", false},
          {"from", "start"},
          {"since_unix_ms", since},
          {"at_unix_ms", nullptr},
          {"ttff_ms", nullptr},
          {"starts", 1}}},
        {"replay_epochs", 0},
    };
    EXPECT_EQ(state, expected) << state.dump(2);
    // Written whole under its name: nothing of the temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

}  // namespace
}  // namespace wren::sim::test

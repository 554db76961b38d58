// The loader text protocol against the sim: "$LOADER DOWNLOAD", S-record lines, then the
// pre-loader and the firmware image in 8192-byte blocks at 115200 baud.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "sim/sim_fixture.h"

namespace wren::sim::test {
namespace {

// A stage that stays silent costs this whole wait and then shows as "" in the reply lists, which
// is what the fault cases expect for a missing answer.
constexpr auto kReplyWait = 1500ms;

// One S0 header, three S1 data lines, an S5 line that counts those three and the S9 end line. A
// data line added or dropped also needs a new S5 count and checksum to keep the set well formed.
// The lines carry no line end here; RunLoader adds it.
const std::vector<std::string> kSrec = {
    "S00F000068656C6C6F202020202000003C",
    "S11F00007C0802A6900100049421FFF07C6C1B787C8C23783C6000003863000026",
    "S11F001C4BFFFFE5398000007D83637880010014382100107C0803A64E800020E9",
    "S111003848656C6C6F20776F726C642E0A0042",
    "S5030003F9",
    "S9030000FC",
};

// Each byte depends on its position and on its 256-byte page, so a block that is lost, repeated or
// shifted breaks the comparison. With seed 7, byte 0 is 0, but byte 8192 is (57344 + 32) mod 256 =
// 32, so the second block does not begin like the first.
Bytes Image(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * seed + (i >> 8));
    return b;
}

// The sum of all bytes modulo 256, as the BINSIZE line announces it. An empty image gives 0.
int ChecksumOf(const Bytes& b) {
    unsigned sum = 0;
    for (uint8_t x : b) sum += x;
    return static_cast<int>(sum % 256);
}

// The trailing space is part of the line: the update test compares the lines the sim recorded with
// this text character for character. At most 69 characters can result, even with a 20-digit size,
// so the buffer never cuts the text.
std::string BinSizeLine(const Bytes& image, int checksum) {
    char text[96];
    std::snprintf(text, sizeof text, "BINSIZE = %zu Checksum = %d Loopnumber = 1 ", image.size(),
                  checksum);
    return text;
}

// 8192 + 32 bytes: "OK" after both blocks. 10,000 bytes: "OK" after the first block only, since
// 10,000 is no multiple of the last block's 1,808.
const Bytes kPreLoader = Image(8192 + 32, 7);
// The seed differs from the pre-loader's, so bytes of one image taken for the other would not
// compare equal.
const Bytes kFirmware = Image(10000, 13);

// One transfer as the host runs it; stops at the first reply that is not "OK".
std::vector<std::string> SendImage(Host& host, const Bytes& image, int checksumDelta = 0) {
    // Holds the answer to the BINSIZE line first, then one entry for each block that is answered,
    // then the closing reply. It is never empty once the first push is done, which is what makes
    // back() valid in the loop and in the callers.
    std::vector<std::string> replies;
    // The delta wraps with the checksum: 255 + 1 is sent as 0, which is still a value in range and
    // still the wrong one.
    host.Write(TextOf(BinSizeLine(image, (ChecksumOf(image) + checksumDelta) % 256)));
    replies.push_back(host.ReadText(kReplyWait));
    size_t total = 0;
    // A block that gets no answer by rule leaves the earlier "OK" at the back, so the loop goes
    // on; an error or a silence ends it with the rest of the image unsent.
    for (size_t pos = 0; pos < image.size() && replies.back() == "OK";) {
        size_t len = std::min<size_t>(8192, image.size() - pos);
        host.Write(Bytes(image.begin() + static_cast<long>(pos),
                         image.begin() + static_cast<long>(pos + len)));
        pos += len;
        total += len;
        // The host must wait only where the receiver answers. The pre-loader's last block has 32
        // bytes and 8224 % 32 is 0, so a reply is read. The firmware's has 1808 and 10000 % 1808
        // is 960, so none is; a read here would take the "END" meant for the line after the loop.
        if (total % len == 0) replies.push_back(host.ReadText(kReplyWait));
    }
    // The closing reply is awaited only when nothing has failed, so a failed transfer ends its
    // list with the error or the "" itself.
    if (replies.back() == "OK") replies.push_back(host.ReadText(kReplyWait));
    return replies;
}

// A stage that was not reached keeps its empty value, so an expected {} in a fault case also
// claims that the host never got that far.
struct Replies {
    std::string download;
    std::vector<std::string> preLoader;
    std::vector<std::string> firmware;
};

// The whole update from "$LOADER DOWNLOAD" on, until the first stage that fails.
Replies RunLoader(Host& host, Simulator& sim, const std::vector<std::string>& srec,
                  int firmwareChecksumDelta = 0) {
    // Filled stage by stage; each early return leaves the later lists empty.
    Replies r;
    host.Write(TextOf("$LOADER DOWNLOAD"));
    r.download = host.ReadText(kReplyWait);
    if (r.download != "OK") return r;
    // No reply is read for the S-record lines. A corrupt one shows only later, as the answer to
    // the pre-loader's BINSIZE line.
    for (const std::string& line : srec) host.Write(TextOf(line + "\n"));
    // The switch to the loader is taken from the sim's own state. Reopening the port or sending
    // BINSIZE before it would talk to a receiver still at the old rate.
    bool loaderRuns = sim.WaitFor(
        [](const Observed& o) { return o.mode == Mode::BinaryLoader && o.baud == 115200; }, 2s);
    if (!loaderRuns) return r;
    host.Reopen(115200);
    r.preLoader = SendImage(host, kPreLoader);
    if (r.preLoader.back() != "END") return r;
    r.firmware = SendImage(host, kFirmware, firmwareChecksumDelta);
    return r;
}

class LoaderTest : public SimTest {
protected:
    // NMEA is on so that the tests can see the stream stop while the loader runs and come back
    // after it. The rate matches the 9600 at which the hosts open the port.
    Options Unpaced() {
        Options o = Quiet(9600);
        o.pace = false;
        o.nmea = true;
        return o;
    }
};

TEST_F(LoaderTest, UpdateRunsThroughAndTheImagesArriveByteForByte) {
    Options o = Unpaced();
    // The sim leaves the received firmware here as firmware.bin, which is read back below.
    o.outDir = m_dir / "out";
    ASSERT_NO_FATAL_FAILURE(Start(o));
    Host host(Sim().SlavePath(), 9600);

    Replies r = RunLoader(host, Sim(), kSrec);
    EXPECT_EQ(r.download, "OK");
    // The first "OK" answers the BINSIZE line and the next two the blocks. The firmware's list is
    // one shorter because its last block gets no "OK".
    EXPECT_EQ(r.preLoader, (std::vector<std::string>{"OK", "OK", "OK", "END"}));
    EXPECT_EQ(r.firmware, (std::vector<std::string>{"OK", "OK", "END"}));

    // The receiver boots the new firmware at its own rate and streams NMEA again.
    ASSERT_TRUE(Sim().WaitFor(
        [](const Observed& s) { return s.mode == Mode::Normal && s.baud == 9600; }, 2s));
    Observed seen = Sim().Snapshot();
    EXPECT_EQ(seen.srecLines, kSrec);
    EXPECT_EQ(seen.badSrecLines, 0);
    EXPECT_EQ(seen.binsizeLines,
              (std::vector<std::string>{BinSizeLine(kPreLoader, ChecksumOf(kPreLoader)),
                                        BinSizeLine(kFirmware, ChecksumOf(kFirmware))}));
    EXPECT_EQ(seen.preLoader, kPreLoader);
    EXPECT_EQ(seen.firmware, kFirmware);
    EXPECT_EQ(seen.preLoadersCompleted, 1);
    EXPECT_EQ(seen.firmwareCompleted, 1);

    std::ifstream file(o.outDir / "firmware.bin", std::ios::binary);
    // A missing file reads as no bytes at all, so it fails this comparison too.
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(file), {}), kFirmware);

    // The host is still at the loader's 115200 and could not read the stream at 9600.
    host.Reopen(9600);
    Bytes rmc = {'$', 'G', 'P', 'R', 'M', 'C'};
    EXPECT_TRUE(
        Contains(host.ReadUntil([&](const Bytes& b) { return Contains(b, rmc); }, 3s), rmc));
}

// The new firmware starts after a silent boot, cold: no fix until the cold time has passed again.
TEST_F(LoaderTest, UpdateRestartsTheReceiverColdAfterASilentBoot) {
    Options o = Unpaced();
    o.sky.timing.cold = 1000ms;
    o.sky.bootTime = 1200ms;
    ASSERT_NO_FATAL_FAILURE(Start(o));
    // The first fix has to be there before the update; otherwise the missing fix afterwards would
    // not show that the restart dropped it.
    ASSERT_TRUE(Sim().WaitFor([](const Observed& s) { return s.fix.fixed; }, 3s));
    Host host(Sim().SlavePath(), 9600);
    Replies r = RunLoader(host, Sim(), kSrec);
    ASSERT_EQ(r.firmware, (std::vector<std::string>{"OK", "OK", "END"}));
    const auto ended = Host::Clock::now();
    // The restart follows the "END" once it has gone out, which the host may read first.
    EXPECT_TRUE(Sim().WaitFor([](const Observed& s) { return s.fix.starts == 2; }, 500ms));
    const Observed restarted = Sim().Snapshot();
    EXPECT_EQ(restarted.fix.starts, 2);
    EXPECT_EQ(restarted.fix.from, FixFrom::Restart);
    EXPECT_FALSE(restarted.fix.fixed);

    host.Reopen(9600);
    const Bytes gga = {'$', 'G', 'P', 'G', 'G', 'A'};
    const Bytes probe = FrameOf({0x02, 0x01});
    // Sent in the middle of the boot. Had the sim taken it in, a frame with a time after the "END"
    // would stand last in its record.
    host.Write(probe);
    // 900 ms ends well inside the 1200 ms boot, so a late wake-up of the test does not reach the
    // first sentence.
    EXPECT_FALSE(Contains(host.ReadFor(900ms), gga)) << "silent while it boots";
    EXPECT_TRUE(Sim().Snapshot().frames.empty() || Sim().Snapshot().frames.back().at < ended)
        << "a booting receiver hears nothing";
    const Bytes first = host.ReadUntil([&](const Bytes& b) { return Contains(b, gga); }, 2s);
    EXPECT_GE(Host::Clock::now() - ended, 1200ms);
    const std::string text(first.begin(), first.end());
    // A GGA without a fix has its latitude, longitude and both hemisphere fields empty, then
    // quality 0 and 00 satellites; that gives the five commas in a row.
    EXPECT_NE(text.find(",,,,,0,00,"), std::string::npos) << "no fix yet: " << text;
    ASSERT_TRUE(Sim().WaitFor([](const Observed& s) { return s.fix.fixed; }, 3s));
    const FixRecord fix = Sim().Snapshot().fix;
    EXPECT_GE(fix.ttff, 1000ms);
    // The cold time plus up to one epoch of a second and 100 ms of slack. Boot and cold time
    // together would be 2200 ms, so the bound also shows that the boot is not counted.
    EXPECT_LE(fix.ttff, 2100ms);
}

TEST_F(LoaderTest, PreLoaderBlockWithoutOkIsTakenAgain) {
    Options o = Unpaced();
    // The third value is 0 for silence; the other cases put the digit of the "ErrorN" reply there.
    // The fault may strike only once, since the repeated block has to get its "OK".
    o.faults.loader = {{LoaderStage::Block, 1, 0, Transfer::PreLoader, 1}};
    ASSERT_NO_FATAL_FAILURE(Start(o));
    Host host(Sim().SlavePath(), 9600);
    Replies r = RunLoader(host, Sim(), kSrec);
    // Without "OK" the host writes the same block again; its count then runs 8192 ahead.
    ASSERT_EQ(r.preLoader, (std::vector<std::string>{"OK", ""}));
    EXPECT_EQ(host.LinesSkipped(), 0) << "no NMEA while the loader runs";
    // The repeat is written by hand, because SendImage would open a new transfer with another
    // BINSIZE line.
    Bytes first(kPreLoader.begin(), kPreLoader.begin() + 8192);
    host.Write(first);
    EXPECT_EQ(host.ReadText(kReplyWait), "OK");
    host.Write(Bytes(kPreLoader.begin() + 8192, kPreLoader.end()));
    EXPECT_EQ(host.ReadText(kReplyWait), "OK");
    EXPECT_EQ(host.ReadText(kReplyWait), "END");
    // The repeated block replaces or completes the first one and is not appended: the result is
    // 8224 bytes, not 16416.
    EXPECT_EQ(Sim().Snapshot().preLoader, kPreLoader);
}

// The cases fill this by position, so a field added in the middle shifts the values of every case.
struct LoaderCase {
    const char* legend;
    std::vector<LoaderFault> faults;
    // Image bytes after which the sim goes dead; -1 turns it off. The 100 in the last case lets
    // the whole pre-loader pass and strikes in the firmware's first block.
    long long vanishInImage = -1;
    int firmwareChecksumDelta = 0;
    int badSrecLine = -1;  // index of a line to corrupt
    Replies expected;
    // The mode the sim has to be in once the host has given up or finished.
    Mode mode;
};

// GoogleTest finds this by the argument's namespace and prints the legend instead of the raw bytes
// of the struct when a case fails.
void PrintTo(const LoaderCase& c, std::ostream* os) {
    *os << c.legend;
}

class LoaderFaultTest : public LoaderTest, public ::testing::WithParamInterface<LoaderCase> {};

TEST_P(LoaderFaultTest, RepliesShowTheFault) {
    const LoaderCase& c = GetParam();
    Options o = Unpaced();
    o.faults.loader = c.faults;
    o.faults.vanishInImageBytes = c.vanishInImage;
    ASSERT_NO_FATAL_FAILURE(Start(o));
    Host host(Sim().SlavePath(), 9600);
    std::vector<std::string> srec = kSrec;
    if (c.badSrecLine >= 0) srec[static_cast<size_t>(c.badSrecLine)].back() ^= 1;

    Replies r = RunLoader(host, Sim(), srec, c.firmwareChecksumDelta);
    EXPECT_EQ(r.download, c.expected.download);
    EXPECT_EQ(r.preLoader, c.expected.preLoader);
    EXPECT_EQ(r.firmware, c.expected.firmware);
    // Waited for, not read once, since the last reply can reach the host before the sim has
    // changed its mode.
    EXPECT_TRUE(Sim().WaitFor([&](const Observed& s) { return s.mode == c.mode; }, 2s));
}

using V = std::vector<std::string>;
const V kPreOk = {"OK", "OK", "OK", "END"};
const LoaderFault kFwBlock1Error2 = {LoaderStage::Block, 1, 2, Transfer::Firmware, 0};

// The legend becomes part of the test's name, so it must be unique and hold letters, digits and
// underscores only. To read a row, take WrongFirmwareChecksum: "OK" for the BINSIZE line, "OK" for
// block 1, nothing for block 2, then "Error3" where "END" would stand. Failures at the download
// leave the receiver in normal mode, those after it leave the loader running.
INSTANTIATE_TEST_SUITE_P(
    Faults, LoaderFaultTest,
    ::testing::Values(LoaderCase{"ErrorInPlaceOfTheDownloadOk",
                                 {{LoaderStage::Download, 0, 5}},
                                 -1,
                                 0,
                                 -1,
                                 {"Error5", {}, {}},
                                 Mode::Normal},
                      LoaderCase{"SilenceAfterDownload",
                                 {{LoaderStage::Download, 0, 0}},
                                 -1,
                                 0,
                                 -1,
                                 {"", {}, {}},
                                 Mode::Normal},
                      LoaderCase{"BadSrecordLineFailsTheBinsize",
                                 {},
                                 -1,
                                 0,
                                 2,
                                 {"OK", {"Error1"}, {}},
                                 Mode::BinaryLoader},
                      LoaderCase{"FirmwareOnlyBinsizeError",
                                 {{LoaderStage::BinSize, 0, 4, Transfer::Firmware}},
                                 -1,
                                 0,
                                 -1,
                                 {"OK", kPreOk, {"Error4"}},
                                 Mode::BinaryLoader},
                      LoaderCase{"ErrorAfterFirmwareBlock1",
                                 {kFwBlock1Error2},
                                 -1,
                                 0,
                                 -1,
                                 {"OK", kPreOk, {"OK", "Error2"}},
                                 Mode::BinaryLoader},
                      LoaderCase{"NoOkAfterFirmwareBlock1",
                                 {{LoaderStage::Block, 1, 0, Transfer::Firmware}},
                                 -1,
                                 0,
                                 -1,
                                 {"OK", kPreOk, {"OK", ""}},
                                 Mode::BinaryLoader},
                      LoaderCase{"NoEndForTheFirmware",
                                 {{LoaderStage::End, 0, 0, Transfer::Firmware}},
                                 -1,
                                 0,
                                 -1,
                                 {"OK", kPreOk, {"OK", "OK", ""}},
                                 Mode::BinaryLoader},
                      LoaderCase{"ErrorInPlaceOfThePreLoaderEnd",
                                 {{LoaderStage::End, 0, 6, Transfer::PreLoader}},
                                 -1,
                                 0,
                                 -1,
                                 {"OK", {"OK", "OK", "OK", "Error6"}, {}},
                                 Mode::BinaryLoader},
                      LoaderCase{"WrongFirmwareChecksum",
                                 {},
                                 -1,
                                 1,
                                 -1,
                                 {"OK", kPreOk, {"OK", "OK", "Error3"}},
                                 Mode::BinaryLoader},
                      LoaderCase{"VanishesInTheFirmwareImage",
                                 {},
                                 100,
                                 0,
                                 -1,
                                 {"OK", kPreOk, {"OK", ""}},
                                 Mode::Vanished}),
    [](const ::testing::TestParamInfo<LoaderCase>& info) { return info.param.legend; });

}  // namespace
}  // namespace wren::sim::test

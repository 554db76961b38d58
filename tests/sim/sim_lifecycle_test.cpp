// The sim's link in the ports folder, its disappearance on request, and the fault texts of its
// command line.
#include <gtest/gtest.h>

#include <fstream>

#include "sim/fault_spec.h"
#include "sim/sim_fixture.h"

namespace wren::sim::test {
namespace {

namespace fs = std::filesystem;

// The link made beforehand points to a pty that does not exist, as after a sim that ended without
// cleaning up. Start must replace it with a link to its own slave.
TEST_F(SimTest, LinkReplacesALeftOverAndGoesAwayOnStop) {
    fs::path entry = m_dir / "ports" / "COM7";
    fs::create_directories(entry.parent_path());
    fs::create_symlink("/dev/pts/no-such-pty", entry);

    ASSERT_NO_FATAL_FAILURE(Start(Quiet(9600)));
    EXPECT_EQ(Sim().EntryPath(), entry);
    EXPECT_EQ(fs::read_symlink(entry), Sim().SlavePath());
    Sim().Stop();
    // symlink_status looks at the link itself. Following it would report a dangling link as absent
    // and hide one that Stop had left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
}

// A link to a live device and a plain file are both treated as someone else's: Start fails, names
// the path in its error and leaves the entry in place.
TEST_F(SimTest, AnEntryThatIsNotOursIsLeftAlone) {
    fs::path entry = m_dir / "ports" / "COM7";
    fs::create_directories(entry.parent_path());
    for (bool isLink : {true, false}) {
        SCOPED_TRACE(isLink ? "link to another device" : "plain file");
        if (isLink) {
            fs::create_symlink("/dev/null", entry);
        } else {
            std::ofstream(entry) << "mine";
        }
        // A local sim is used because Start is expected to fail, which the fixture's Start would
        // report as a fatal failure.
        Simulator sim(Quiet(9600));
        std::string error;
        EXPECT_FALSE(sim.Start(&error));
        EXPECT_NE(error.find(entry.string()), std::string::npos) << error;
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(entry)), isLink);
        // Clears the path, or creating the second entry in the next round would meet the first.
        fs::remove(entry);
    }
}

// The ACK is 9 bytes long. With a limit of 5 the host gets A0 A1 00 02 83 and then the hang-up,
// even when the sim writes the ACK in one piece; with 9 it gets the whole frame first.
TEST_F(SimTest, VanishingAfterNBytesHangsUpTheHost) {
    const Bytes ack = FrameOf({0x83, 0x02});
    struct Case {
        const char* legend;
        bool pace;
        long long after;
    };
    const Case cases[] = {
        {"paced: the ACK leaves a few bytes at a time", true, 5},
        {"unpaced: the write of the whole ACK crosses N", false, 5},
        {"unpaced: the ACK ends exactly at N", false, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        Options o = Quiet(9600);
        o.pace = c.pace;
        o.faults.vanishAfterBytes = c.after;
        ASSERT_NO_FATAL_FAILURE(Start(o));
        Host host(Sim().SlavePath(), 9600);
        host.Write(FrameOf({0x02, 0x01}));
        bool hungUp = false;
        Bytes got = host.ReadUntil([](const Bytes&) { return false; }, 2s, &hungUp);
        EXPECT_EQ(got, Bytes(ack.begin(), ack.begin() + c.after));
        EXPECT_TRUE(hungUp);
        EXPECT_EQ(Sim().Snapshot().mode, Mode::Vanished);
    }
}

TEST(FaultSpec, LoaderErrorTexts) {
    struct Case {
        const char* text;
        bool ok;
        LoaderStage stage;
        int block;
        int error;
    };
    // The block number is taken only from a "blockN" stage, counts from 1 and stays 0 for the
    // others. Error 6 is accepted, while 0 and 7 are refused.
    const Case cases[] = {
        {"download:5", true, LoaderStage::Download, 0, 5},
        {"binsize:1", true, LoaderStage::BinSize, 0, 1},
        {"block3:2", true, LoaderStage::Block, 3, 2},
        {"end:6", true, LoaderStage::End, 0, 6},
        {"end:7", false, {}, 0, 0},
        {"end:0", false, {}, 0, 0},
        {"block0:1", false, {}, 0, 0},
        {"block:1", false, {}, 0, 0},
        {"upload:1", false, {}, 0, 0},
        {"end", false, {}, 0, 0},
        {"end:", false, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LoaderFault f;
        // Set beforehand to show that parsing leaves the repeat count as the caller had it.
        f.times = 3;
        ASSERT_EQ(ParseLoaderError(c.text, &f), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(f.stage, c.stage);
        EXPECT_EQ(f.block, c.block);
        EXPECT_EQ(f.error, c.error);
        EXPECT_EQ(f.times, 3);
    }
}

TEST(FaultSpec, MessageIds) {
    // A wanted value of -1 marks a text to be refused. Decimal and hexadecimal are both taken,
    // with either case of the prefix and digits, up to 255.
    const std::pair<const char*, int> cases[] = {
        {"5", 5},      {"0x05", 5}, {"0XfF", 255}, {"255", 255}, {"256", -1},
        {"0x100", -1}, {"0x", -1},  {"-1", -1},    {"x5", -1},   {"", -1},
    };
    for (const auto& [text, want] : cases) {
        uint8_t id = 0;
        EXPECT_EQ(ParseMessageId(text, &id), want >= 0) << text;
        if (want >= 0) {
            EXPECT_EQ(id, want) << text;
        }
    }
}

}  // namespace
}  // namespace wren::sim::test

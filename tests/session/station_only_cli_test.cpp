// wren-cli station --only against wren-sims linked in the ports folder: the device it names is
// serviced, any other new one is left alone and said once; a pattern it cannot take is a usage
// error.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/cli_fixture.h"
#include "support/linked_sim.h"
#include "support/temp_config.h"

namespace wren::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Overlapping matches count too, as the search resumes one character after each hit: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class StationOnlyCliTest : public CliFixture {
protected:
    ChildRun Station(const std::vector<std::string>& args,
                     const std::function<void(pid_t, const ChildRun&)>& watch = {}) {
        fs::create_directories(Work());
        std::vector<std::string> all = {"--no-verify", "--yes",  "station",
                                        "firmware",    "--rate", "9600"};
        all.insert(all.end(), args.begin(), args.end());
        CliOptions options = AsGiven();
        options.watch = watch;
        return Cli(all, options);
    }
};

TEST_F(StationOnlyCliTest, OnlyTheNamedDeviceIsServicedAndTheOtherIsNamedOnce) {
    fs::create_directories(Work());
    {
        // The block closes the stream, so the whole image is on disk before the child starts.
        std::ofstream image(Work() / "prom.bin", std::ios::binary);
        for (int i = 0; i < 2000; ++i) image.put(static_cast<char>(i * 7 + 3));
    }
    // Declared outside the callback so that the simulators outlive the run and their snapshots can
    // be read after it.
    std::unique_ptr<sim::Simulator> taken, left, later;
    // Each step waits for output that shows the one before took effect, and moves on at once, so a
    // later call with the same output starts nothing twice.
    int step = 0;
    const ChildRun run = Station({"--only", "COM5"}, [&](pid_t pid, const ChildRun& so) {
        if (step == 0 && so.err.find("Ctrl-C ends.") != std::string::npos) {
            // COM6 is linked before COM5, so it is already there when COM5 gets serviced.
            left = StartLinkedSim(m_config.ConfigDir(), 6);
            taken = StartLinkedSim(m_config.ConfigDir(), 5);
            step = 1;
        } else if (step == 1 && so.out.find("1 done, 0 failed") != std::string::npos) {
            later = StartLinkedSim(m_config.ConfigDir(), 7);  // another change to the ports
            // The line about COM7 shows that the station has looked at the ports again, which is
            // when COM6 could have been named a second time. Only then is the run interrupted.
            step = 2;
        } else if (step == 2 && so.err.find("COM7 (") != std::string::npos) {
            ::kill(pid, SIGINT);
            step = 3;
        }
    });
    // Step 3 is reached only after all three simulators were started, so the pointers used below
    // are not null.
    ASSERT_EQ(step, 3) << run;
    EXPECT_EQ(run.exitCode, -SIGINT) << run;
    EXPECT_EQ(Count(run.err, "wren-cli: COM6 (" + left->SlavePath() +
                                 ") left alone: it does not match --only"),
              1u)
        << run;
    // Two in all: one is COM6's, counted above, which leaves exactly one for COM7.
    EXPECT_EQ(Count(run.err, "left alone: it does not match --only"), 2u) << run;
    EXPECT_NE(run.out.find("COM5: done"), std::string::npos) << run;
    EXPECT_EQ(taken->Snapshot().firmwareCompleted, 1);
    EXPECT_TRUE(left->Snapshot().frames.empty());
    EXPECT_TRUE(later->Snapshot().frames.empty());
}

TEST_F(StationOnlyCliTest, APatternItCannotTakeIsAUsageError) {
    // An empty pattern and one with a space; no callback is passed, as the command is expected to
    // end by itself.
    for (const std::string& bad : {std::string(""), std::string("usb FTDI")}) {
        const ChildRun run = Station({"--only", bad});
        EXPECT_EQ(run.exitCode, 2) << run;
        EXPECT_NE(run.err.find("--only: give a USB vendor:product"), std::string::npos) << run;
    }
}

}  // namespace
}  // namespace wren::test

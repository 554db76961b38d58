// wren-cli station against a fake device tree (umockdev): a USB receiver's udev events. The
// station records the stable number of a receiver it sees for the first time (an entry it makes
// itself, which is no new receiver), and a receiver that udev removed and added again between
// two listings is a new one, although the same node is behind the same number.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/cli_fixture.h"
#include "support/temp_config.h"
#include "support/udev_testbed.h"

namespace wren::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

int Serviced(const std::string& out, const std::string& port) {
    int n = 0;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] != '{') continue;
        const Json e = Json::parse(line);
        n += e.at("event") == "serviced" && e.at("port") == port ? 1 : 0;
    }
    return n;
}

class StationUdevCliTest : public CliFixture {
protected:
    StationUdevCliTest() { m_cliOptions.limit = 120s; }
};

TEST_F(StationUdevCliTest, AReceiverUdevRemovedAndAddedAgainIsServicedAgain) {
    UdevTestbed bed;
    ASSERT_TRUE(bed.Ready());
    int step = 0;
    std::chrono::steady_clock::time_point firstServiced;
    const ChildRun run =
        Cli({"--no-verify", "--json", "station", "agps", "--rate", "9600"},
            [&](pid_t pid, const ChildRun& so) {
                if (step == 0 && so.err.find("Ctrl-C ends.") != std::string::npos) {
                    bed.Plug(kGpsReceiver);
                    ++step;
                } else if (step == 1 && Serviced(so.out, "COM3") == 1) {
                    firstServiced = std::chrono::steady_clock::now();
                    ++step;
                } else if (step == 2 && std::chrono::steady_clock::now() - firstServiced > 1s) {
                    // The entry COM3 the station made is no new receiver: still one.
                    EXPECT_EQ(Serviced(so.out, "COM3"), 1) << so.out;
                    bed.Announce(kGpsReceiver, "remove");
                    bed.Announce(kGpsReceiver, "add");
                    ++step;
                } else if (step == 3 && Serviced(so.out, "COM3") == 2) {
                    ::kill(pid, SIGINT);
                    ++step;
                }
            });
    ASSERT_FALSE(run.hung) << run;
    EXPECT_EQ(step, 4) << run;
    EXPECT_EQ(run.exitCode, -SIGINT) << run;
    EXPECT_EQ(Serviced(run.out, "COM3"), 2) << run;
}

}  // namespace
}  // namespace wren::test

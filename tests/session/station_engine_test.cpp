// The station engine as a window sees it, through its observer, against wren-sims linked in the
// ports folder: a receiver appears at its position, is serviced (finding its rate, writing,
// verifying, done) and, unplugged, its position waits again; a failed receiver says why; the
// filter leaves a device alone and says so once; a stop is granted, and the engine ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "recording.h"
#include "session/station.h"
#include "support/linked_sim.h"
#include "support/temp_config.h"

namespace wren::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Data = RecordingObserver::Data;

constexpr auto kLimit = 60s;

void WriteImage(const fs::path& path, size_t size) {
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 + 3));
}

std::vector<StationPhase> Phases(const std::vector<StationState>& states) {
    std::vector<StationPhase> phases;
    for (const StationState& s : states) {
        if (phases.empty() || phases.back() != s.phase) phases.push_back(s.phase);
    }
    return phases;
}

class StationEngineTest : public ::testing::Test {
protected:
    std::unique_ptr<sim::Simulator> Sim(int com) {
        return StartLinkedSim(m_config.ConfigDir(), com);
    }
    // Starts the engine and waits for its first listing.
    void Start(StationEngine& engine, const StationConfig& config) {
        std::string error;
        ASSERT_TRUE(engine.Start(config, &error)) << error;
        ASSERT_TRUE(m_observer.data.Wait([](const Data& d) { return d.started; }, kLimit));
    }

    TempConfig m_config;
    WorkingDir m_work{m_config.Dir() / "work"};
    RecordingObserver m_observer;
};

TEST_F(StationEngineTest, AReceiverIsServicedAndItsPositionWaitsOnceUnplugged) {
    WriteImage("prom.bin", 2000);
    StationEngine engine(m_observer);
    StationConfig config;
    config.task = TaskId::Firmware;
    config.confirmed = true;
    Start(engine, config);

    auto sim = Sim(5);
    ASSERT_TRUE(m_observer.data.Wait([](const Data& d) { return d.serviced.size() == 1; }, kLimit));
    Data d = m_observer.data.Copy();
    ASSERT_EQ(d.appeared.size(), 1u);
    const StationPort port = d.appeared.front();
    EXPECT_EQ(port.com, 5);
    EXPECT_EQ(port.device, fs::canonical(sim->SlavePath()).string());
    EXPECT_TRUE(port.byPath.empty());  // a pty: no socket
    EXPECT_EQ(port.position, "COM5");
    EXPECT_EQ(Phases(d.states[port.id]),
              (std::vector<StationPhase>{StationPhase::FindingRate, StationPhase::Writing,
                                         StationPhase::Verifying, StationPhase::Done}));
    EXPECT_EQ(d.serviced[port.id].result, SessionResult::Done);
    EXPECT_EQ(d.counts.done, 1);
    EXPECT_EQ(sim->Snapshot().firmwareCompleted, 1);
    // Progress while writing reached the end.
    int most = 0;
    for (const StationState& s : d.states[port.id]) most = std::max(most, s.percent);
    EXPECT_EQ(most, 100);

    // Done and still plugged in: not serviced again, whatever else comes and goes.
    auto other = Sim(6);
    ASSERT_TRUE(m_observer.data.Wait([](const Data& d) { return d.serviced.size() == 2; }, kLimit));
    EXPECT_EQ(sim->Snapshot().firmwareCompleted, 1);

    sim->Stop();
    ASSERT_TRUE(m_observer.data.Wait([](const Data& d) { return !d.removed.empty(); }, kLimit));
    d = m_observer.data.Copy();
    ASSERT_EQ(d.removed.size(), 1u);
    EXPECT_EQ(d.removed.front().id, port.id);
    EXPECT_EQ(d.removed.front().position, "COM5");

    EXPECT_FALSE(engine.AnyWriting());
    EXPECT_TRUE(engine.Stop(SIGINT));
    const StationCounts counts = engine.Wait();
    EXPECT_EQ(counts.done, 2);
    EXPECT_EQ(counts.failed, 0);
    EXPECT_EQ(counts.serving, 0);
    EXPECT_EQ(engine.StopSignal(), SIGINT);
}

// A receiver that fails says why in one line: here there is no image to send.
TEST_F(StationEngineTest, AFailedReceiverSaysWhy) {
    StationEngine engine(m_observer);
    StationConfig config;
    config.task = TaskId::Firmware;
    config.rate = 9600;  // no probe: straight to writing
    config.confirmed = true;
    Start(engine, config);
    auto sim = Sim(7);
    ASSERT_TRUE(m_observer.data.Wait([](const Data& d) { return d.serviced.size() == 1; }, kLimit));
    const Data d = m_observer.data.Copy();
    const int id = d.appeared.at(0).id;
    const StationState last = d.states.at(id).back();
    EXPECT_EQ(last.phase, StationPhase::Failed);
    EXPECT_EQ(last.result, SessionResult::Failed);
    EXPECT_NE(last.cause.find("prom.bin"), std::string::npos) << last.cause;
    EXPECT_EQ(last.cause.find('\n'), std::string::npos);
    EXPECT_EQ(last.cause.rfind("wren-cli: ", 0), std::string::npos) << last.cause;
    EXPECT_EQ(d.counts.failed, 1);
    EXPECT_EQ(sim->Snapshot().firmwareCompleted, 0);
}

// --only: the device that does not match is left alone, said once, and never written to.
TEST_F(StationEngineTest, TheFilterLeavesOtherDevicesAlone) {
    WriteImage("prom.bin", 2000);
    StationEngine engine(m_observer);
    StationConfig config;
    config.task = TaskId::Firmware;
    config.rate = 9600;
    config.confirmed = true;
    std::string error;
    ASSERT_TRUE(config.only.Add("COM8", &error)) << error;
    Start(engine, config);
    auto left = Sim(9);
    auto taken = Sim(8);
    ASSERT_TRUE(m_observer.data.Wait([](const Data& d) { return d.serviced.size() == 1; }, kLimit));
    // Another change to the ports: the device left alone is not named again.
    auto more = Sim(10);
    ASSERT_TRUE(
        m_observer.data.Wait([](const Data& d) { return d.leftAlone.size() >= 2; }, kLimit));
    const Data d = m_observer.data.Copy();
    ASSERT_EQ(d.appeared.size(), 1u);
    EXPECT_EQ(d.appeared.front().com, 8);
    ASSERT_EQ(d.leftAlone.size(), 2u);
    EXPECT_EQ(d.leftAlone[0].com, 9);
    EXPECT_EQ(d.leftAlone[1].com, 10);
    EXPECT_EQ(taken->Snapshot().firmwareCompleted, 1);
    EXPECT_TRUE(left->Snapshot().frames.empty());
    EXPECT_TRUE(more->Snapshot().frames.empty());
}

TEST_F(StationEngineTest, StartsOnlyForTheStationsTasks) {
    StationEngine engine(m_observer);
    StationConfig config;
    config.task = TaskId::Status;
    std::string error;
    EXPECT_FALSE(engine.Start(config, &error));
    EXPECT_NE(error.find("firmware, agps or rom-agps"), std::string::npos) << error;
}

}  // namespace
}  // namespace wren::test

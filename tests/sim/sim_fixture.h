#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "sim/host.h"
#include "sim/simulator.h"

namespace wren::sim::test {

// Each test gets its own configuration folder, so its COM7 link is its own.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "wren-sim-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        m_sim.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    Options Quiet(int baud) {
        Options o;
        o.com = 7;
        o.baud = baud;
        o.nmea = false;
        o.configDir = m_dir;
        return o;
    }

    // Starts the sim; tests call it under ASSERT_NO_FATAL_FAILURE.
    void Start(const Options& o) {
        m_sim = std::make_unique<Simulator>(o);
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;
    }

    Simulator& Sim() { return *m_sim; }
    std::filesystem::path m_dir;

private:
    std::unique_ptr<Simulator> m_sim;
};

}  // namespace wren::sim::test

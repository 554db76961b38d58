#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "sim/host.h"
#include "sim/simulator.h"
#include "support/temp_config.h"

namespace wren::sim::test {

// Each test gets its own configuration folder, so its COM7 link is its own.
class SimTest : public ::testing::Test {
protected:
    void TearDown() override { m_sim.reset(); }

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

private:
    wren::test::TempConfig m_config;

protected:
    const std::filesystem::path m_dir = m_config.Dir();

private:
    std::unique_ptr<Simulator> m_sim;
};

}  // namespace wren::sim::test

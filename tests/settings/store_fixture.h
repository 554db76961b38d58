#pragma once
// Each test gets a configuration folder not yet made, in a folder of its own, and its working
// directory back afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "settings/registry_store.h"
#include "support/temp_config.h"

namespace wren {

class StoreTest : public ::testing::Test {
protected:
    std::filesystem::path Base() const { return m_config.Dir(); }
    std::filesystem::path ConfigPath() const { return m_config.ConfigDir(); }
    std::filesystem::path StorePath() const { return RegistryFilePath(); }

    static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    test::TempConfig m_config{test::TempConfig::Config::NotYetMade};
    test::WorkingDir m_cwd{std::filesystem::current_path()};
};

}  // namespace wren

/*
 * Gives each test its own folder and points WREN_CONFIG_DIR at a "config" path inside it. SetUp
 * makes the folder, remembers the current directory and sets the variable; the test then reaches
 * its files through the path helpers, and TearDown undoes the setup. StorePath asks the registry
 * store itself for its file, so it follows the variable and is meaningful only after SetUp.
 */
#pragma once
// Gives each test a fresh configuration folder (not yet created) under its own temporary
// folder, and puts back the environment and the current directory afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "settings/registry_store.h"

namespace wren {

class TempConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the template must be a writable
        // string, and m_base is taken from it only afterwards.
        std::string tmpl = (std::filesystem::temp_directory_path() / "wren-settings-XXXXXX");
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_base = tmpl;
        m_savedCwd = std::filesystem::current_path();
        ASSERT_EQ(setenv("WREN_CONFIG_DIR", ConfigPath().c_str(), 1), 0);
    }

    void TearDown() override {
        std::error_code ec;
        std::filesystem::current_path(m_savedCwd, ec);
        unsetenv("WREN_CONFIG_DIR");
        // A test may have left folders without write permission.
        std::filesystem::permissions(m_base, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        // Rights are added to a folder before the increment that descends into it, so a locked
        // folder can be listed and then removed.
        for (auto it = std::filesystem::recursive_directory_iterator(m_base, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // A separate error code keeps one failed permission change from ending the walk.
            std::error_code ignored;
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(m_base, ec);
    }

    std::filesystem::path Base() const { return m_base; }
    std::filesystem::path ConfigPath() const { return m_base / "config"; }
    std::filesystem::path StorePath() const { return RegistryFilePath(); }

    static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path m_base;
    std::filesystem::path m_savedCwd;
};

}  // namespace wren

// COM names as people give them and as the ports folder holds them, and the links behind them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "serial/com_ports.h"

namespace wren {
namespace {

TEST(ComNames, ParsedInEachFormAndWrittenBack) {
    // Zero means the text is no valid name. An entry needs COM or com and a number from 1 to 100
    // without leading zeros; a person may also leave out the prefix or add a zero, so "COM07" is 0
    // as an entry but 7 as given.
    const struct {
        const char* text;
        int entry;  // as a ports-folder entry
        int given;  // as a person gives it
    } kCases[] = {
        {"COM7", 7, 7},  {"com7", 7, 7},       {"7", 0, 7},      {"07", 0, 7},
        {"COM07", 0, 7}, {"COM100", 100, 100}, {"COM101", 0, 0}, {"COM0", 0, 0},
        {"COM", 0, 0},   {"Com7", 0, 0},       {"COM7a", 0, 0},  {"COM1000", 0, 0},
        {"", 0, 0},      {"-7", 0, 0},         {"COM 7", 0, 0},  {"COM+7", 0, 0},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(ParseComName(c.text, ComNameForm::Entry), c.entry) << c.text;
        EXPECT_EQ(ParseComName(c.text, ComNameForm::Given), c.given) << c.text;
    }
    for (int n : {1, 7, 100}) EXPECT_EQ(ParseComName(ComName(n), ComNameForm::Entry), n);
}

TEST(ComNames, LinkTargetsResolveAgainstTheLinksFolder) {
    namespace fs = std::filesystem;
    // The process id keeps runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("wren-links-" + std::to_string(::getpid()));
    fs::create_directories(dir / "by-id");
    // Resolved from by-id, the two ".." lead to the parent of dir. The target need not exist.
    fs::create_symlink("../../dev/ttyUSB0", dir / "by-id" / "relative");
    fs::create_symlink("/dev/ttyS0", dir / "absolute");
    std::ofstream(dir / "plain").put('x');
    EXPECT_EQ(LinkTarget(dir / "by-id" / "relative"), (dir.parent_path() / "dev/ttyUSB0"));
    EXPECT_EQ(LinkTarget(dir / "absolute"), fs::path("/dev/ttyS0"));
    // A file that is no link and a missing path both give an empty path, not an exception.
    EXPECT_TRUE(LinkTarget(dir / "plain").empty());
    EXPECT_TRUE(LinkTarget(dir / "none").empty());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace wren

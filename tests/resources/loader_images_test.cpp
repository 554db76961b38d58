/*
 * Checks the two loader images embedded in the program. The SREC image is text: it is cut into
 * lines, each line is decoded from hex to bytes, and length, order, count and checksum are checked
 * before the whole image goes to the external srec_info tool. Both images are also compared with
 * the files named by build-time macros. The tests share no state and can run in any order, but
 * their sizes and line numbers fit one particular image, so a new image needs new numbers.
 */
#include "resources/loader_images.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace wren {
namespace {

// The view points at image.data, not at the by-value parameter, so it stays usable after the
// parameter is gone.
std::string_view Bytes(EmbeddedImage image) {
    return {reinterpret_cast<const char*>(image.data), image.size};
}

// A file that cannot be opened gives an empty string, which the caller must check for.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Lines with their endings; text after the last LF is a line of its own.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        // Without an LF the rest of the text is taken, so at least one character goes each round
        // and the loop ends.
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return lines;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes after "Sn" (count, address, data, checksum), or an empty vector on a bad digit.
std::vector<uint8_t> RecordBytes(std::string_view record) {
    std::vector<uint8_t> bytes;
    // An odd length would make record[i + 1] below read past the end of the view.
    if (record.size() % 2 != 0) return {};
    for (size_t i = 2; i < record.size(); i += 2) {
        const int high = HexDigit(record[i]);
        const int low = HexDigit(record[i + 1]);
        if (high < 0 || low < 0) return {};
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

TEST(SrecLoaderImage, HasTheSizeAndLinesTheTransferExpects) {
    const std::string_view image = Bytes(SrecLoaderImage());
    EXPECT_EQ(image.size(), 20680u);

    const auto lines = Lines(image);
    ASSERT_EQ(lines.size(), 432u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        EXPECT_TRUE(line.ends_with("\r\n")) << "line " << i + 1;
        // The first CR must be the one before the LF, which rules out a stray CR inside the line.
        EXPECT_EQ(line.find('\r'), line.size() - 2) << "line " << i + 1;
        EXPECT_LE(line.size(), 100u) << "line " << i + 1;
    }
}

TEST(SrecLoaderImage, HeaderThenS3RecordsThenEnd) {
    const auto lines = Lines(Bytes(SrecLoaderImage()));
    ASSERT_EQ(lines.size(), 432u);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view expectedType = "S3";
        // "S3" and 22 bytes in hex: count, 4 of address, 16 of data, checksum. Record 430 has 12
        // data bytes, hence 38. With line endings, 32 + 429 * 48 + 40 + 16 gives the 20680 bytes
        // expected above.
        size_t expectedLength = 46;
        if (i == 0) {
            expectedType = "S0";
            expectedLength = 30;
        } else if (i == 430) {
            expectedLength = 38;
        } else if (i == 431) {
            expectedType = "S7";
            expectedLength = 14;
        }
        const std::string_view record = lines[i].substr(0, lines[i].size() - 2);
        EXPECT_EQ(record.substr(0, 2), expectedType) << "line " << i + 1 << ": " << record;
        EXPECT_EQ(record.size(), expectedLength) << "line " << i + 1 << ": " << record;
    }
}

TEST(SrecLoaderImage, EveryRecordHasItsCountAndChecksum) {
    for (std::string_view line : Lines(Bytes(SrecLoaderImage()))) {
        const std::string_view record = line.substr(0, line.find('\r'));
        const std::vector<uint8_t> bytes = RecordBytes(record);
        // Stops here on an undecodable record, since bytes[0] and bytes.back() need bytes to
        // exist.
        ASSERT_GE(bytes.size(), 2u) << "not hex: " << record;
        EXPECT_EQ(bytes[0], bytes.size() - 1u) << "count: " << record;
        uint8_t sum = 0;
        for (size_t i = 0; i + 1 < bytes.size(); ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
        // The checksum is the ones' complement of the sum's low byte: S70500000000FA sums to 05,
        // and its complement is FA. The inner cast drops the high bits that ~ gains by promotion
        // to int.
        EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(~sum)), static_cast<int>(bytes.back()))
            << "checksum: " << record;
    }
}

TEST(SrecLoaderImage, IsAcceptedBySrecInfo) {
    const std::string tool = WREN_SREC_INFO;
    if (tool.empty() || tool.ends_with("-NOTFOUND") || !std::filesystem::exists(tool)) {
        FAIL() << "srec_info was not found when the build was configured; install the srecord "
                  "package (apt-get install srecord) and re-run cmake";
    }

    std::string path = (std::filesystem::temp_directory_path() / "wren-srec-XXXXXX").string();
    // mkstemp writes the real name over the X's, so path names the created file from here on.
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0) << "cannot create " << path;
    const std::string_view image = Bytes(SrecLoaderImage());
    const bool written =
        write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
    close(fd);

    std::string output;
    // Stays -1 if the tool is never started, which WIFEXITED does not take for a normal exit.
    int status = -1;
    if (written) {
        const std::string command = "'" + tool + "' '" + path + "' 2>&1";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            size_t n;
            while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
            status = pclose(pipe);
        }
    }
    // Removed ahead of the assertions, because a failed ASSERT returns at once and would leave the
    // file behind.
    std::filesystem::remove(path);

    ASSERT_TRUE(written) << "cannot write " << path;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("Execution Start Address"), std::string::npos) << output;
}

TEST(PreLoaderImage, IsThreeFullBlocksAndThirtyTwoBytes) {
    // 3 * 8192 + 32 = 24608.
    EXPECT_EQ(PreLoaderImage().size, 24608u);
}

TEST(LoaderImages, EmbeddedBytesEqualTheirFiles) {
    struct Case {
        const char* name;
        EmbeddedImage image;
        const char* path;
    };
    const Case cases[] = {
        {"SREC loader", SrecLoaderImage(), WREN_SREC_LOADER_FILE},
        {"pre-loader", PreLoaderImage(), WREN_PRELOADER_FILE},
    };
    for (const Case& c : cases) {
        const std::string file = ReadFile(c.path);
        ASSERT_FALSE(file.empty()) << c.name << ": cannot read " << c.path;
        // Compared inside EXPECT_TRUE so that a mismatch does not print both images in full.
        EXPECT_TRUE(Bytes(c.image) == file) << c.name << " differs from " << c.path;
    }
}

}  // namespace
}  // namespace wren

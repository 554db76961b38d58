// What the firmware task, the transfer and wren-cli make of prom.bin: only a readable regular
// file of 1 to 2^31-1 bytes is usable, and nothing about it may block the caller.
#include "loader/firmware_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/as_root.h"
#include "support/temp_config.h"

namespace wren {
namespace {

namespace fs = std::filesystem;

// One row of the table: make() builds the file, then OpenFirmwareImage() must give back this check
// and errno. The size is compared just for Usable, Empty and TooLarge rows, so the 0 in the other
// rows is a filler.
struct Case {
    const char* legend;
    std::function<void(const fs::path&)> make;  // makes the file at the path, or nothing
    ImageCheck check;
    int error;         // errno kept for it, 0 for none
    // Wider than a 32-bit int because the 2^31 row expects 2147483648, one more than such an int
    // can hold.
    long long size;    // for a regular file
    bool rootReadsIt;  // mode bits do not hold root back
};

// The stream is a temporary, so it is flushed and closed when the statement ends, and the file has
// its full size by the time the caller opens it. A size of 0 still creates the file.
void WriteBytes(const fs::path& path, size_t size) {
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

void Sparse(const fs::path& path, unsigned long long size) {
    // resize_file() needs a file that exists, so an empty one is made first. Growing it writes no
    // data, which keeps the 2 GiB rows quick and small on file systems with sparse files.
    WriteBytes(path, 0);
    fs::resize_file(path, size);
}

TEST(FirmwareImage, OnlyAReadableRegularFileOfOneTo2To31Minus1BytesIsUsable) {
    const Case cases[] = {
        {"one byte", [](const fs::path& p) { WriteBytes(p, 1); }, ImageCheck::Usable, 0, 1, false},
        {"2^31-1 bytes", [](const fs::path& p) { Sparse(p, 0x7FFFFFFFULL); }, ImageCheck::Usable, 0,
         0x7FFFFFFF, false},
        {"a link to a good file",
         [](const fs::path& p) {
             // The link's target is relative and resolves against the link's own directory, so the
             // real file has to lie beside it.
             WriteBytes(p.parent_path() / "real.bin", 10);
             fs::create_symlink("real.bin", p);
         },
         ImageCheck::Usable, 0, 10, false},
        {"nothing there", [](const fs::path&) {}, ImageCheck::Missing, ENOENT, 0, false},
        {"a dangling link", [](const fs::path& p) { fs::create_symlink("gone.bin", p); },
         ImageCheck::Missing, ENOENT, 0, false},
        {"empty", [](const fs::path& p) { WriteBytes(p, 0); }, ImageCheck::Empty, 0, 0, false},
        {"2^31 bytes", [](const fs::path& p) { Sparse(p, 0x80000000ULL); }, ImageCheck::TooLarge, 0,
         0x80000000LL, false},
        {"a directory", [](const fs::path& p) { fs::create_directory(p); }, ImageCheck::NotRegular,
         0, 0, false},
        {"a FIFO with no writer",
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, ImageCheck::NotRegular,
         0, 0, false},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         ImageCheck::NotRegular, 0, 0, false},
        {"a link to itself", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
         ImageCheck::Unreadable, ELOOP, 0, false},
        {"mode 000",
         [](const fs::path& p) {
             WriteBytes(p, 10);
             // The bytes go in first, as a file without any mode bits could no longer be opened
             // for writing by an ordinary user.
             fs::permissions(p, fs::perms::none);
         },
         ImageCheck::Unreadable, EACCES, 0, true},
    };
    test::TempConfig config;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        if (c.rootReadsIt && test::SkippedAsRoot(c.legend)) continue;
        // Every row uses the name prom.bin, so each gets a numbered directory of its own;
        // otherwise a link, FIFO or directory from one row would be in the way of the next.
        const fs::path dir = config.Dir() / std::to_string(++n);
        fs::create_directories(dir);
        const fs::path path = dir / "prom.bin";
        // An ASSERT inside a lambda leaves only that lambda. This wrapper carries the failure out
        // and ends the test before a file that was not made is judged.
        ASSERT_NO_FATAL_FAILURE(c.make(path));

        // The FIFO row has no writer, so an open that waited for one would hang the test here
        // instead of failing it.
        const FirmwareImage image = OpenFirmwareImage(path.c_str());

        EXPECT_EQ(image.check, c.check);
        EXPECT_EQ(image.error, c.error);
        if (c.check == ImageCheck::Usable || c.check == ImageCheck::Empty ||
            c.check == ImageCheck::TooLarge) {
            EXPECT_EQ(image.size, c.size);
        }
        // The transfer reads what was checked, from its first byte.
        const bool open = c.check == ImageCheck::Usable || c.check == ImageCheck::Empty;
        // An empty file keeps its descriptor although it is not usable, while one that is too
        // large comes back without one.
        EXPECT_EQ(image.fd.Valid(), open);
        if (open) {
            // Seeking by 0 from the current position moves nothing and returns the offset, so 0
            // shows that the check consumed no bytes.
            EXPECT_EQ(::lseek(image.fd.Get(), 0, SEEK_CUR), 0);
        }
    }
}

}  // namespace
}  // namespace wren

// A stand-in for serial drivers that hang in open(), preloaded into wren-cli by the tests
// (LD_PRELOAD). WREN_TEST_BLOCK_OPEN lists device paths separated by ';', each optionally with
// "@ms". open() of such a path first waits inside the kernel: in an open() of the FIFO named by
// WREN_TEST_BLOCK_FIFO, which nobody ever opens for writing, so for good; or, with "@ms", in a
// sleep of that long, after which it writes "woke PATH" to WREN_TEST_BLOCK_LOG and goes on to
// the real open(). Every other open() goes straight through.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using OpenFn = int (*)(const char*, int, ...);

// How long open() of path is to wait: -1 for good, 0 not at all, else milliseconds.
long BlockFor(const char* path) {
    const char* list = std::getenv("WREN_TEST_BLOCK_OPEN");
    const size_t len = std::strlen(path);
    for (const char* at = list; at && *at;) {
        const char* end = std::strchr(at, ';');
        const char* stop = end ? end : at + std::strlen(at);
        const char* ms = static_cast<const char*>(std::memchr(at, '@', stop - at));
        const char* nameEnd = ms ? ms : stop;
        if (static_cast<size_t>(nameEnd - at) == len && std::strncmp(at, path, len) == 0) {
            return ms ? std::strtol(ms + 1, nullptr, 10) : -1;
        }
        at = end ? end + 1 : stop;
    }
    return 0;
}

void Log(const char* path) {
    const char* log = std::getenv("WREN_TEST_BLOCK_LOG");
    if (!log) return;
    static OpenFn realOpen = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
    const int fd = realOpen(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const char woke[] = "woke ";
    if (::write(fd, woke, sizeof woke - 1) < 0 || ::write(fd, path, std::strlen(path)) < 0 ||
        ::write(fd, "\n", 1) < 0) {
        // The test then misses the line and says so.
    }
    ::close(fd);
}

void Block(const char* path, OpenFn realOpen) {
    const long ms = BlockFor(path);
    if (ms == 0) return;
    if (ms < 0) {
        const char* fifo = std::getenv("WREN_TEST_BLOCK_FIFO");
        if (fifo) realOpen(fifo, O_RDONLY | O_CLOEXEC);  // returns only if a writer comes
        return;
    }
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
    }
    Log(path);
}

int Forward(const char* symbol, const char* path, int flags, va_list args) {
    static OpenFn realOpen = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
    static OpenFn realOpen64 = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open64"));
    const OpenFn real = std::strcmp(symbol, "open") == 0 ? realOpen : realOpen64;
    const bool needsMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = needsMode ? va_arg(args, mode_t) : 0;
    Block(path, realOpen);
    return real(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = Forward("open", path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = Forward("open64", path, flags, args);
    va_end(args);
    return fd;
}

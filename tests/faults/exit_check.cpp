// Preloaded into wren-cli by scripts/faults. When the program ends by returning from main or
// calling exit, after every static destructor has run, it writes to the file named by
// $WREN_EXIT_CHECK the threads the process still has and every descriptor it still holds beyond
// stdin, stdout and stderr: a thread or descriptor a task left behind shows up there.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kSettleMs = 500;
constexpr int kSettleStepMs = 5;

int CountThreads() {
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return -1;
    int n = 0;
    while (const dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
    ::closedir(dir);
    return n;
}

// "fd N TARGET" lines for the descriptors above 2, the report's own and the listing's left out.
std::string OpenDescriptors(int reportFd) {
    std::string lines;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return "fd-list unreadable\n";
    const int listing = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const int fd = std::atoi(e->d_name);
        if (fd <= 2 || fd == reportFd || fd == listing) continue;
        char target[256] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        lines += "fd " + std::to_string(fd) + " " + (n > 0 ? target : "?") + "\n";
    }
    ::closedir(dir);
    return lines;
}

__attribute__((destructor)) void ReportAtExit() {
    const char* path = ::getenv("WREN_EXIT_CHECK");
    if (!path || !*path) return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // A thread that was joined has left its function, but the kernel may list it for a moment
    // longer while it finishes exiting (a loaded machine makes that moment longer): a thread still
    // listed after kSettleMs was left running.
    int threads = CountThreads();
    for (int waited = 0; threads > 1 && waited < kSettleMs; waited += kSettleStepMs) {
        ::usleep(kSettleStepMs * 1000);
        threads = CountThreads();
    }
    const std::string text = "threads " + std::to_string(threads) + "\n" + OpenDescriptors(fd);
    if (::write(fd, text.data(), text.size()) < 0) std::perror("exit check");
    ::close(fd);
}

}  // namespace

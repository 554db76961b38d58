// open_bench: what one Open and Close of a port costs, the look through /proc for a program that
// holds the device without a lock included (every probe of auto pays it at each rate). The port
// is a pty linked as COM1 in a throw-away configuration folder; its far end is this process, as
// wren-sim's is its own. Prints the machine's processes and open descriptors beside the figures,
// as the look grows with them.
//
// Usage: open_bench [opens]   (default 500)
#include <dirent.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "serial/com_ports.h"
#include "serial/serial_port.h"

namespace {

using Clock = std::chrono::steady_clock;

// Processes and descriptors this user can see in /proc.
void CountProcesses(int* processes, int* descriptors) {
    *processes = *descriptors = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator p("/proc", ec), end; !ec && p != end;
         p.increment(ec)) {
        const std::string name = p->path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        ++*processes;
        std::error_code fdEc;
        for (std::filesystem::directory_iterator f(p->path() / "fd", fdEc), e; !fdEc && f != e;
             f.increment(fdEc)) {
            ++*descriptors;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int opens = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    char dir[] = "/tmp/wren-open-bench.XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    ::setenv("WREN_CONFIG_DIR", dir, 1);
    std::filesystem::create_directories(wren::PortsDir());

    int master = -1, slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return 1;
    ::close(slave);  // the port opens it; the far end keeps the master
    std::filesystem::create_symlink(name, wren::ComEntryPath(1));

    wren::CSerialPort port;
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(opens));
    for (int i = 0; i < opens; ++i) {
        const auto start = Clock::now();
        const bool opened = port.Open(1, 38400);
        port.Close();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!opened) {
            std::fprintf(stderr, "open_bench: COM1 (%s) did not open: errno %d\n", name,
                         port.LastOpenError());
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    int processes = 0, descriptors = 0;
    CountProcesses(&processes, &descriptors);
    std::printf(
        "Open + Close of a pty port, %d times, with %d processes and %d open descriptors in "
        "/proc:\n  min %.3f ms, median %.3f ms, 90th percentile %.3f ms, max %.3f ms\n",
        opens, processes, descriptors, ms.front(), ms[ms.size() / 2], ms[ms.size() * 9 / 10],
        ms.back());
    ::close(master);
    std::filesystem::remove_all(dir);
    return 0;
}

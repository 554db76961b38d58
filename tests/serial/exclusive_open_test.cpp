// Exclusive open against other processes: a program that has the device open without a lock is
// a rival and is refused; the process at the pty's far end (wren-sim) is the device itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "serial/com_ports.h"
#include "serial/serial_port.h"
#include "support/child_process.h"
#include "support/pty_peer.h"
#include "support/temp_config.h"

using namespace std::chrono_literals;

namespace wren {
namespace {

using test::Child;

TEST(SerialOpen, AProgramHoldingTheDeviceWithoutALockIsARival) {
    struct Case {
        const char* legend;
        bool ptyOfItsOwn;  // the master of another pty is no excuse
    };
    for (const Case& c : {Case{"as cat would", false}, Case{"with a pty of its own", true}}) {
        SCOPED_TRACE(c.legend);
        test::TempConfig config;
        test::PtyPeer peer(6);
        ASSERT_TRUE(peer.Ok());
        std::vector<Child::Open> opens = {{STDIN_FILENO, peer.SlavePath(), O_RDONLY | O_NOCTTY}};
        if (c.ptyOfItsOwn) opens.push_back({3, "/dev/ptmx", O_RDWR | O_NOCTTY});
        Child rival({"sleep", "60"}, opens);
        ASSERT_GT(rival.Pid(), 0);

        CSerialPort port;
        EXPECT_FALSE(port.Open(6, 9600));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.LastOpenError(), EBUSY);
        EXPECT_EQ(port.HolderPid(), rival.Pid());

        rival.Stop();
        EXPECT_TRUE(port.Open(6, 9600)) << "errno " << port.LastOpenError();
    }
}

TEST(SerialOpen, TheSimulatorProcessIsTheDeviceNotARival) {
    test::TempConfig config;
    Child sim({WREN_SIM, "--com", "11", "--no-nmea", "--config-dir", config.Dir().string()}, {});
    ASSERT_GT(sim.Pid(), 0);
    const auto entry = config.Dir() / "ports" / "COM11";
    for (int i = 0; i < 100 && !std::filesystem::is_symlink(entry); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(std::filesystem::is_symlink(entry)) << "wren-sim did not start";

    CSerialPort port;
    ASSERT_TRUE(port.Open(11, 9600))
        << "errno " << port.LastOpenError() << ", holder " << port.HolderPid();
    const uint8_t probe[] = {0xA0, 0xA1, 0x00, 0x02, 0x02, 0x01, 0x03, 0x0D, 0x0A};
    EXPECT_TRUE(port.SendCommandQuick(probe, sizeof probe));

    CSerialPort second;  // a second user is still refused, by the lock
    EXPECT_FALSE(second.Open(11, 9600));
    EXPECT_EQ(second.LastOpenError(), EBUSY);
    EXPECT_EQ(second.HolderPid(), ::getpid());
}

}  // namespace
}  // namespace wren

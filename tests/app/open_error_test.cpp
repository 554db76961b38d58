// The busy texts of wren-cli, with the device's ids from udev (a fake device tree).
#include "app/open_error.h"

#include <gtest/gtest.h>

#include <string>

#include "serial/com_ports.h"
#include "support/udev_testbed.h"

namespace wren {
namespace {

using test::kGpsReceiver;
using test::UdevTestbed;

// Plugs a fake receiver into a udev testbed, looks up its hardware ids and checks the text
// DescribeBusyPort builds for a port held by someone else. The five cases vary what is known of
// the holder: its pid and name, or only that the daemon is likely. A text that blames the modem
// daemon must also carry a udev rule for the device, and the other texts must not mention one.
TEST(OpenErrorTest, BusyTextNamesTheHolderAndForTheModemDaemonGivesItsRule) {
    UdevTestbed bed;
    ASSERT_TRUE(bed.Ready());
    bed.Plug(kGpsReceiver);
    const SerialDevice receiver = SerialDeviceBehind("/dev/ttyACM0");
    // The expected rule is built from USB ids, so the cases mean nothing if the lookup found none.
    ASSERT_TRUE(receiver.usb);
    const std::string where = "COM3 (/dev/ttyACM0)";
    const std::string idsRule =
        "SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"1546\", ATTRS{idProduct}==\"01a7\", "
        "ENV{ID_MM_DEVICE_IGNORE}=\"1\"";

    // A pid of 0 with an empty name stands for a holder that could not be seen.
    struct Case {
        const char* legend;
        int pid;
        const char* name;
        bool daemonLikely;
        SerialDevice hardware;
        const char* device;
        std::string starts;  // the text's beginning
        std::string rule;    // the rule line it gives; empty: none
    };
    // The daemon is recognised by its name even when daemonLikely is false. In the last case the
    // hardware is empty, so the rule matches the kernel name instead, taken from the device
    // argument: "/dev/ttyS4" gives ttyS4, although the port label still says ttyACM0.
    const Case cases[] = {
        {"another program", 812, "minicom", false, receiver, "/dev/ttyACM0",
         where + ": busy: another program holds it (minicom, pid 812). Close that program", ""},
        {"a hidden holder, no daemon", 0, "", false, receiver, "/dev/ttyACM0",
         where + ": busy: another program holds it. Close that program", ""},
        {"the daemon, seen", 431, "ModemManager", false, receiver, "/dev/ttyACM0",
         where + ": busy: the modem daemon ModemManager (pid 431) holds it: it opens new serial",
         idsRule},
        {"the daemon, likely", 0, "", true, receiver, "/dev/ttyACM0",
         where + ": busy: another program holds it, likely the modem daemon ModemManager, which "
                 "is running",
         idsRule},
        {"the daemon on a device udev does not know", 431, "ModemManager", false, SerialDevice{},
         "/dev/ttyS4", where + ": busy: the modem daemon ModemManager (pid 431)",
         "KERNEL==\"ttyS4\", ENV{ID_MM_DEVICE_IGNORE}=\"1\""},
    };
    for (const Case& c : cases) {
        const std::string text =
            DescribeBusyPort(where, c.pid, c.name, c.daemonLikely, c.hardware, c.device);
        // rfind with position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(text.rfind(c.starts, 0), 0u) << c.legend << "\n" << text;
        if (c.rule.empty()) {
            EXPECT_EQ(text.find("ID_MM_DEVICE_IGNORE"), std::string::npos) << c.legend;
        } else {
            // Matches the rule together with the file it belongs in and the commands that load it,
            // line breaks and indent included.
            EXPECT_NE(text.find("/etc/udev/rules.d/99-wren.rules:\n  " + c.rule +
                                "\nthen run: sudo udevadm control --reload-rules && sudo "
                                "udevadm trigger"),
                      std::string::npos)
                << c.legend << "\n"
                << text;
        }
    }
}

}  // namespace
}  // namespace wren

// Serial devices from udev and the stable COM numbers, against fake device trees (umockdev) built
// from hand-written records: a receiver on the modem class driver, a USB serial adapter and two
// UART names, one with a UART behind it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "serial/com_ports.h"
#include "serial/port_watch.h"
#include "serial/udev_devices.h"
#include "support/temp_config.h"
#include "support/udev_testbed.h"

namespace wren {

// For the failure messages.
void PrintTo(const SerialDevice& d, std::ostream* os) {
    *os << "{" << d.node << " by-id " << d.byId << (d.usb ? " usb " : " ") << d.vendorId << ":"
        << d.productId << " '" << d.manufacturer << "' '" << d.product << "' '" << d.serial << "' "
        << d.driver << (d.byPath.empty() ? "" : " by-path " + d.byPath) << "}";
}

namespace {

namespace fs = std::filesystem;
using test::kGpsReceiver;
using test::kUarts;
using test::kUsbSerialAdapter;
using test::TempConfig;
using test::UdevTestbed;

// Far above the moment a change takes on a loaded machine; a watch that misses one waits it out.
constexpr int kChangeLimitMs = 5000;

std::string Link(int n) {
    std::error_code ec;
    return fs::read_symlink(ComEntryPath(n), ec).string();
}

const ComPortInfo& Number(const std::vector<ComPortInfo>& numbers, int n) {
    return numbers.at(static_cast<size_t>(n - 1));
}

std::vector<int> PresentNumbers() {
    std::vector<int> out;
    for (const ComPortInfo& p : ListComPorts()) out.push_back(p.number);
    return out;
}

std::vector<std::string> EntryNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(PortsDir())) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class UdevPortsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_bed.Ready()); }

    TempConfig m_config;
    UdevTestbed m_bed;
};

TEST_F(UdevPortsTest, SerialDevicesCarryTheirUsbIdsNamesAndDriver) {
    m_bed.Load(kUarts);
    m_bed.Plug(kGpsReceiver);
    m_bed.Plug(kUsbSerialAdapter);

    std::vector<SerialDevice> devices = ListSerialDevices();
    std::sort(devices.begin(), devices.end(),
              [](const SerialDevice& a, const SerialDevice& b) { return a.node < b.node; });
    const std::vector<SerialDevice> expected = {
        {"/dev/ttyACM0", "/dev/serial/by-id/usb-Velmora_GPS_Logger_VL0001-if00", true, "1546",
         "01a7", "Velmora", "GPS Logger", "VL0001", "cdc_acm", ""},
        // ttyS0 has no UART: not a serial device.
        {"/dev/ttyS1", "", false, "", "", "", "", "", "serial8250", ""},
        {"/dev/ttyUSB0", "/dev/serial/by-id/usb-a5a5_USB_Serial-if00-port0", true, "a5a5", "0002",
         "", "USB Serial", "", "usbserial_generic", ""},
    };
    EXPECT_EQ(devices, expected);
}

TEST_F(UdevPortsTest, FirstSightRecordsStableNumbersFromCom3Up) {
    m_bed.Load(kUarts);  // COM2 is ttyS1, a port of the machine's own
    m_bed.Plug(kGpsReceiver);
    m_bed.Plug(kUsbSerialAdapter);

    const std::vector<ComPortInfo> numbers = ListComNumbers();

    EXPECT_EQ(Link(3), "/dev/serial/by-id/usb-Velmora_GPS_Logger_VL0001-if00");
    EXPECT_EQ(Link(4), "/dev/serial/by-id/usb-a5a5_USB_Serial-if00-port0");
    EXPECT_EQ(Number(numbers, 3).device, "/dev/ttyACM0");
    EXPECT_EQ(Number(numbers, 3).hardware.product, "GPS Logger");
    EXPECT_EQ(Number(numbers, 4).device, "/dev/ttyUSB0");
    // The fixed names reach the same devices, which are listed once, under their own numbers.
    EXPECT_EQ(Number(numbers, 65).sameAs, 3);
    EXPECT_EQ(Number(numbers, 33).sameAs, 4);
    EXPECT_EQ(Number(numbers, 1).device, "");
    EXPECT_EQ(Number(numbers, 2).device, "/dev/ttyS1");
    EXPECT_EQ(PresentNumbers(), (std::vector<int>{3, 4, 2}));  // entries first

    // Seen before: nothing more is recorded.
    ListComPorts();
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"COM3", "COM4"}));
}

TEST_F(UdevPortsTest, NumbersFollowTheDevicesWhateverThePlugOrder) {
    m_bed.Plug(kUsbSerialAdapter);
    ListComPorts();
    m_bed.Plug(kGpsReceiver);
    ListComPorts();
    EXPECT_EQ(Link(3), "/dev/serial/by-id/usb-a5a5_USB_Serial-if00-port0");
    EXPECT_EQ(Link(4), "/dev/serial/by-id/usb-Velmora_GPS_Logger_VL0001-if00");

    // Both unplugged: their numbers stay theirs, with nothing behind them.
    m_bed.Unplug(kGpsReceiver);
    m_bed.Unplug(kUsbSerialAdapter);
    EXPECT_EQ(PresentNumbers(), std::vector<int>{});
    const std::vector<ComPortInfo> unplugged = ListComNumbers();
    EXPECT_TRUE(Number(unplugged, 3).fromEntry);
    EXPECT_EQ(Number(unplugged, 3).device, "");

    // The receiver alone, first this time (a test bed of its own: umockdev plugs a device once).
    UdevTestbed again;
    again.Plug(kGpsReceiver);
    const std::vector<ComPortInfo> ports = ListComPorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].number, 4);
    EXPECT_EQ(ports[0].device, "/dev/ttyACM0");
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"COM3", "COM4"}));
}

TEST_F(UdevPortsTest, ExistingEntriesAreNeverChangedAndKeepTheirNumbers) {
    m_bed.Plug(kGpsReceiver);
    m_bed.Plug(kUsbSerialAdapter);
    // A dangling entry (some device's number while it is away), a lower-case entry that reaches
    // the adapter by its node, and one of an unplugged device by its by-id name.
    fs::create_symlink("/nowhere/ttyX", PortsDir() / "COM3");
    fs::create_symlink("/dev/ttyUSB0", PortsDir() / "com4");
    fs::create_symlink("/dev/serial/by-id/usb-Other_Receiver-if00", PortsDir() / "COM5");

    ListComPorts();

    EXPECT_EQ(Link(3), "/nowhere/ttyX");
    EXPECT_EQ(fs::read_symlink(PortsDir() / "com4").string(), "/dev/ttyUSB0");
    EXPECT_EQ(Link(5), "/dev/serial/by-id/usb-Other_Receiver-if00");
    // The adapter already has a number; the receiver gets the lowest free one.
    EXPECT_EQ(Link(6), "/dev/serial/by-id/usb-Velmora_GPS_Logger_VL0001-if00");
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"COM3", "COM5", "COM6", "com4"}));
    EXPECT_EQ(PresentNumbers(), (std::vector<int>{4, 6}));
}

TEST_F(UdevPortsTest, WatchSeesDevicesAndEntriesComeAndGo) {
    CPortWatch watch;
    ASSERT_GE(watch.Fd(), 0);
    EXPECT_FALSE(watch.Wait(0, -1));

    m_bed.Plug(kGpsReceiver);
    ASSERT_TRUE(watch.Wait(kChangeLimitMs, -1)) << "no notice of the receiver plugged in";
    EXPECT_EQ(PresentNumbers(), std::vector<int>{3});  // recording COM3 is a change too
    ASSERT_TRUE(watch.Wait(kChangeLimitMs, -1)) << "no notice of the entry recorded";

    m_bed.Unplug(kGpsReceiver);
    ASSERT_TRUE(watch.Wait(kChangeLimitMs, -1)) << "no notice of the receiver unplugged";
    EXPECT_EQ(PresentNumbers(), std::vector<int>{});

    fs::create_symlink("/dev/null", ComEntryPath(9));
    ASSERT_TRUE(watch.Wait(kChangeLimitMs, -1)) << "no notice of an entry made";
    fs::remove(ComEntryPath(9));
    ASSERT_TRUE(watch.Wait(kChangeLimitMs, -1)) << "no notice of an entry removed";
    EXPECT_FALSE(watch.Wait(0, -1));
}

TEST_F(UdevPortsTest, DeviceBehindAPathFollowsLinksByName) {
    m_bed.Plug(kGpsReceiver);

    const std::vector<std::string> paths = {"/dev/ttyACM0",
                                            "/dev/serial/by-id/" + std::string(kGpsReceiver.byId)};
    for (const std::string& path : paths) {
        const SerialDevice d = SerialDeviceBehind(path);
        EXPECT_EQ(d.node, "/dev/ttyACM0") << path;
        EXPECT_EQ(d.vendorId + ":" + d.productId, "1546:01a7") << path;
    }
    EXPECT_EQ(SerialDeviceBehind("/dev/null").node, "");
}

// The socket a device is plugged into, by its by-path name: the station's position for it.
TEST_F(UdevPortsTest, DevicesKnowTheSocketTheyArePluggedInto) {
    m_bed.Plug(kGpsReceiver);
    m_bed.Plug(kUsbSerialAdapter);
    const fs::path byPath = m_bed.Root() / "dev/serial/by-path";
    fs::create_directories(byPath);
    fs::create_symlink("../../ttyACM0", byPath / "pci-0000:00:14.0-usb-0:2:1.0");
    EXPECT_EQ(SerialDeviceBehind("/dev/ttyACM0").byPath,
              "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0");
    EXPECT_EQ(SerialDeviceBehind("/dev/ttyUSB0").byPath, "");  // no link: no position known
}

}  // namespace
}  // namespace wren

#pragma once
// A fake device tree for udev (umockdev): the sysfs devices, device nodes (ptys) and hotplug
// events of the hand-written device records in tests/support/udev/, which this process and the
// programs it starts see in place of the machine's own. Nothing of the machine's hardware is
// recorded. (add_wren_test ... UDEV builds such a test.)
#include <gtest/gtest.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/preload.h"

namespace wren::test {

// umockdev sees only what goes through its preload library: a test binary started without it
// (by ctest, a person, a debugger) starts itself again with it, before any test runs.
inline const bool kUnderUmockdevPreload = [] {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload && std::strstr(preload, "libumockdev-preload")) return true;
    std::string library = "libumockdev-preload.so.0";
    if (preload && *preload) library += std::string(":") + preload;
    ::setenv("LD_PRELOAD", PreloadList(library).c_str(), 1);
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string cmdline{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    for (size_t at = 0; at < cmdline.size();) {
        const size_t end = cmdline.find('\0', at);
        args.push_back(cmdline.substr(at, end - at));
        at = end == std::string::npos ? cmdline.size() : end + 1;
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    return false;  // the test bed says it is not in effect
}();

struct FakeDevice {
    const char* record;   // file in tests/support/udev
    const char* usbPath;  // sysfs path of the USB device: unplugging removes it with its children
    const char* ttyPath;  // sysfs path of the tty, the device hotplug events name
    const char* node;
    const char* byId;  // the name udev would link in /dev/serial/by-id
};

// A receiver on the modem class driver, with its maker's names and serial number.
inline constexpr FakeDevice kGpsReceiver = {
    "gps_receiver.umockdev", "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2",
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/tty/ttyACM0", "/dev/ttyACM0",
    "usb-Velmora_GPS_Logger_VL0001-if00"};
// A USB serial adapter without a maker's name or serial number.
inline constexpr FakeDevice kUsbSerialAdapter = {
    "usb_serial_adapter.umockdev", "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3",
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/ttyUSB0/tty/ttyUSB0", "/dev/ttyUSB0",
    "usb-a5a5_USB_Serial-if00-port0"};
// Two UARTs' names: ttyS1 has a UART behind it, ttyS0 none.
inline constexpr const char* kUarts = "uarts.umockdev";

class UdevTestbed {
public:
    UdevTestbed() : m_bed(umockdev_testbed_new()) {
        if (!kUnderUmockdevPreload || !umockdev_in_mock_environment()) {
            ADD_FAILURE() << "umockdev's preload library is not in effect: the fake device tree "
                             "would not be seen";
            g_object_unref(m_bed);
            m_bed = nullptr;
        }
    }
    ~UdevTestbed() {
        if (m_bed) g_object_unref(m_bed);
    }
    UdevTestbed(const UdevTestbed&) = delete;
    UdevTestbed& operator=(const UdevTestbed&) = delete;

    bool Ready() const { return m_bed != nullptr; }
    std::filesystem::path Root() const {
        gchar* root = umockdev_testbed_get_root_dir(m_bed);
        std::filesystem::path p = root;
        g_free(root);
        return p;
    }

    void Load(const char* record) {
        GError* error = nullptr;
        const std::string path = std::string(WREN_UDEV_RECORDS) + "/" + record;
        if (!umockdev_testbed_add_from_file(m_bed, path.c_str(), &error)) {
            ADD_FAILURE() << "cannot load " << path << ": " << (error ? error->message : "?");
            if (error) g_error_free(error);
        }
    }

    // As the kernel and udev would: the devices appear, the by-id link is made, then the event.
    // (A device can be plugged once per test bed: umockdev keeps its pty.)
    void Plug(const FakeDevice& d) {
        Load(d.record);
        const std::filesystem::path byId = Root() / "dev/serial/by-id";
        std::filesystem::create_directories(byId);
        std::filesystem::create_symlink(
            std::filesystem::path("../..") / std::filesystem::path(d.node).filename(),
            byId / d.byId);
        umockdev_testbed_uevent(m_bed, d.ttyPath, "add");
    }

    void Unplug(const FakeDevice& d) {
        umockdev_testbed_uevent(m_bed, d.ttyPath, "remove");
        std::error_code ec;
        std::filesystem::remove(Root() / "dev/serial/by-id" / d.byId, ec);
        umockdev_testbed_remove_device(m_bed, d.ttyPath);  // its node and links first
        umockdev_testbed_remove_device(m_bed, d.usbPath);
    }

    // udev's event of the device (its action "add", "remove", ...) alone, the device left as
    // it is: a device unplugged and plugged in again faster than anyone lists the devices.
    void Announce(const FakeDevice& d, const char* action) {
        umockdev_testbed_uevent(m_bed, d.ttyPath, action);
    }

    // The pty that stands for the device's node.
    std::string PtyOf(const FakeDevice& d) const {
        std::error_code ec;
        return std::filesystem::read_symlink(Root() / std::string(d.node).substr(1), ec).string();
    }

private:
    UMockdevTestbed* m_bed = nullptr;
};

}  // namespace wren::test

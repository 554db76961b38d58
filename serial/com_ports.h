#pragma once
// COM numbers on Linux. "COMn" is an entry in the ports folder (a symlink to any tty, such as
// one made by wren-sim, or a USB serial device's /dev/serial/by-id name) or else a fixed device:
// COM1-32 ttyS0-31, COM33-64 ttyUSB0-31, COM65-96 ttyACM0-31. COM97-100 exist only as entries.
//
// Stable numbers: the first time wren lists the ports while a USB serial device with a by-id name
// is plugged in and no entry reaches it yet, it records "COMn -> /dev/serial/by-id/..." at the
// lowest free number from COM3 up, so the device keeps that number however it is plugged in
// later. A number is free when it has no entry (a dangling one is some device's number while it
// is unplugged) and no serial device behind its fixed name. Entries are never changed or removed.
//
// Threads: any thread. Listing may write entries; concurrent listings (wren and wren-cli at once)
// agree through a lock on the ports folder.
#include <filesystem>
#include <string>
#include <vector>

#include "serial/udev_devices.h"

namespace wren {

inline constexpr int kMaxComNumber = 100;
inline constexpr int kFirstStableNumber = 3;  // COM1 and COM2 stay the machine's own ports

// "COM7": the name a person reads and gives for COM number n.
std::string ComName(int n);

// How a COM name may be written: a ports-folder entry ("COM7" or "com7", no leading zero), or a
// number given by a person ("COM7", "com7", "7", "07": at most three digits).
enum class ComNameForm { Entry, Given };
// The number text names in that form, or 0 when it names none from 1 to kMaxComNumber.
int ParseComName(const std::string& text, ComNameForm form);

// Where a symbolic link points, resolved against the link's folder (udev's links are relative:
// ../../ttyUSB0) and made lexically normal; empty when link is no link or cannot be read.
std::filesystem::path LinkTarget(const std::filesystem::path& link);

// <config folder>/ports
std::filesystem::path PortsDir();

// The entry path "<ports folder>/COMn" (whether or not it exists).
std::filesystem::path ComEntryPath(int n);

// The device path behind COM n; empty when n is outside 1..100 or has no device path at all.
std::string ComDevicePath(int n);

// What a ports-folder entry with no serial line behind it is.
enum class EntryProblem {
    None,         // not an entry, or one that reaches a serial line
    Unplugged,    // a link to nothing there now (a USB device away)
    LinkLoop,     // links that lead round in a loop
    RegularFile,  // a file, not a link to a device
    Folder,       // a folder
    NotSerial,    // a device or other file that is no serial line (/dev/null, a disk, a FIFO)
};

struct ComPortInfo {
    int number = 0;
    std::string device;      // the tty the number reaches now; empty: nothing behind it
    bool fromEntry = false;  // an entry of the ports folder names it
    std::string entryLink;   // the entry's link as written ("/dev/serial/by-id/..."), entries only
    int sameAs = 0;          // a fixed name whose device an entry reaches too: that entry's number
    SerialDevice hardware;   // what udev knows of the device; hardware.node empty when nothing
    std::string driver;      // udev's driver, else the kernel's tty driver ("pty_slave": wren-sim)
    EntryProblem problem = EntryProblem::None;  // entries with no device only
    std::string target;                         // NotSerial: what the entry leads to

    bool Present() const { return !device.empty() && sameAs == 0; }
};

// "Velmora GPS Logger (1546:01a7)", "ttyS0 (serial8250)", "pty_slave"; empty when nothing.
std::string PortDescription(const ComPortInfo& port);

// The serial device that path leads to (a ports-folder entry, a by-id name, a node), or an empty
// one (no node) when udev knows none there: a pty, a missing device.
SerialDevice SerialDeviceBehind(const std::string& path);

// A device seen for the first time that got no stable number: its by-id name, and the system's
// error from the ports folder (which could not be made or written).
struct UnrecordedNumber {
    std::string byId;
    int error = 0;
};

// Every number from COM1 to COM100 with what is behind it, after recording the stable numbers
// of devices seen for the first time; those that could not be recorded in *unrecorded.
std::vector<ComPortInfo> ListComNumbers(std::vector<UnrecordedNumber>* unrecorded = nullptr);

// Of numbers (ListComNumbers), those whose device exists and is a real serial port, entries
// first, then by number (a fixed name whose device an entry reaches is left out: the device is
// listed once).
std::vector<ComPortInfo> PresentPorts(std::vector<ComPortInfo> numbers);

// PresentPorts(ListComNumbers()).
std::vector<ComPortInfo> ListComPorts(std::vector<UnrecordedNumber>* unrecorded = nullptr);

}  // namespace wren

// wren-cli ports: the COM numbers and the serial devices behind them, as a table; --all also the
// numbers with nothing behind them; --watch a line per device added or removed until a signal
// (SIGINT, SIGTERM or SIGHUP) or a closed stdout, with 0; 1 when the ports cannot be watched.
// With --json a JSON object per port, or per port present, added or removed.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/port_list.h"
#include "i18n/words.h"
#include "process/signal_watch.h"
#include "serial/com_ports.h"
#include "serial/port_watch.h"
#include "serial/wake_fd.h"
#include "session/json_view.h"

namespace wren {

namespace {

constexpr const char* kNone = "-";

std::string OrNone(const std::string& text) {
    return text.empty() ? kNone : text;
}

// The by-id name; for an entry whose device is unplugged, the name its link keeps, so the table
// shows whose number it is.
std::string ById(const ComPortInfo& p) {
    if (p.hardware.byId.empty() && p.device.empty() &&
        p.entryLink.rfind("/dev/serial/by-id/", 0) == 0) {
        return p.entryLink;
    }
    return p.hardware.byId;
}

std::string ByIdColumn(const ComPortInfo& p) {
    const std::string byId = ById(p);
    return byId.empty() ? kNone : std::filesystem::path(byId).filename().string();
}

std::string UsbId(const SerialDevice& h) {
    return h.usb ? h.vendorId + ":" + h.productId : std::string();
}

// What an entry with no serial line behind it is, in words; empty for the others.
std::string ProblemText(const ComPortInfo& p) {
    switch (p.problem) {
        case EntryProblem::Unplugged:
            return "not plugged in";
        case EntryProblem::LinkLoop:
            return "a loop of links";
        case EntryProblem::RegularFile:
            return "a regular file";
        case EntryProblem::Folder:
            return "a folder";
        case EntryProblem::NotSerial:
            return "not a serial port: " + p.target;
        case EntryProblem::None:
            break;
    }
    return {};
}

// {"event": event, "port": "COM3", "device": "/dev/ttyACM0", ...}: what the table shows, each
// field null where the table shows "-".
Json PortJson(const char* event, const ComPortInfo& p) {
    auto orNull = [](const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); };
    const SerialDevice& h = p.hardware;
    return {{"event", event},
            {"port", ComName(p.number)},
            {"device", orNull(p.device)},
            {"entry", orNull(p.fromEntry ? p.entryLink : std::string())},
            {"same_as", p.sameAs != 0 ? Json(ComName(p.sameAs)) : Json(nullptr)},
            {"by_id", orNull(ById(p))},
            {"usb_id", orNull(UsbId(h))},
            {"manufacturer", orNull(h.manufacturer)},
            {"product", orNull(h.product)},
            {"serial", orNull(h.serial)},
            {"driver", orNull(p.driver)},
            {"problem", orNull(ProblemText(p))}};
}

std::string DeviceColumn(const ComPortInfo& p) {
    if (p.device.empty()) {
        const std::string problem = ProblemText(p);
        return problem.empty() ? kNone : "(" + problem + ")";
    }
    if (p.sameAs != 0) return p.device + " (= COM" + std::to_string(p.sameAs) + ")";
    return p.device;
}

std::vector<std::string> Row(const ComPortInfo& p) {
    const SerialDevice& h = p.hardware;
    return {ComName(p.number),      DeviceColumn(p),   ByIdColumn(p),    OrNone(UsbId(h)),
            OrNone(h.manufacturer), OrNone(h.product), OrNone(h.serial), OrNone(p.driver)};
}

void PrintTable(const std::vector<ComPortInfo>& ports, JsonOut* json) {
    if (json) {
        for (const ComPortInfo& p : ports) json->Write(PortJson("port", p));
        return;
    }
    std::vector<std::vector<std::string>> rows = {
        {"PORT", "DEVICE", "BY-ID", "USB ID", "MANUFACTURER", "PRODUCT", "SERIAL", "DRIVER"}};
    for (const ComPortInfo& p : ports) rows.push_back(Row(p));
    std::vector<size_t> width(rows[0].size(), 0);
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(width[i] - row[i].size() + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
}

// "COM3 /dev/ttyACM0 Velmora GPS Logger (1546:01a7) cdc_acm"
std::string WatchLine(const char* what, const ComPortInfo& p) {
    std::string line = std::string(what) + " COM" + std::to_string(p.number) + " " + p.device;
    if (p.hardware.usb) {
        const std::string description = PortDescription(p);
        if (!description.empty()) line += " " + description;
    }
    if (!p.driver.empty()) line += " " + p.driver;
    return line;
}

bool SamePort(const ComPortInfo& a, const ComPortInfo& b) {
    return a.number == b.number && a.device == b.device;
}

// Prints the ports of now that were not in before ("added") and those gone ("removed");
// false when stdout can no longer be written.
bool PrintChanges(const std::vector<ComPortInfo>& before, const std::vector<ComPortInfo>& now,
                  const char* addedWord, JsonOut* json) {
    bool written = true;
    auto print = [&](const char* what, const ComPortInfo& p) {
        if (json) {
            written = json->Write(PortJson(what, p)) && written;
        } else {
            std::printf("%s\n", WatchLine(what, p).c_str());
        }
    };
    for (const ComPortInfo& p : before) {
        if (std::none_of(now.begin(), now.end(), [&](const auto& q) { return SamePort(p, q); })) {
            print("removed", p);
        }
    }
    for (const ComPortInfo& p : now) {
        if (std::none_of(before.begin(), before.end(),
                         [&](const auto& q) { return SamePort(p, q); })) {
            print(addedWord, p);
        }
    }
    if (json) return written;
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// The ports of --port only, when it was given.
std::vector<ComPortInfo> Only(std::vector<ComPortInfo> ports, const std::set<int>& only) {
    if (only.empty()) return ports;
    std::erase_if(ports, [&](const ComPortInfo& p) { return only.count(p.number) == 0; });
    return ports;
}

int Watch(SignalWatch& signals, const std::set<int>& only, JsonOut* json) {
    WakeFd stop;
    CPortWatch watch;
    if (watch.Fd() < 0 || !stop.Valid()) {
        std::fprintf(stderr, "wren-cli: cannot watch for serial ports (out of descriptors).\n");
        return kExitFailed;
    }
    std::atomic<bool> stopped{false};
    signals.Start([&](int) {
        stopped.store(true);
        stop.Signal();
    });
    std::fprintf(stderr,
                 "wren-cli: watching for serial ports coming and going (and %s); Ctrl-C ends.\n",
                 PortsDir().c_str());
    // The ports there at the start come first as "present", so a reader knows the whole set.
    std::vector<ComPortInfo> ports;
    WatchPorts(
        watch, stop, [&] { return !stopped.load(); },
        [&](const std::vector<ComPortInfo>& listed, const CPortWatch::Removals&, bool first) {
            std::vector<ComPortInfo> now = Only(listed, only);
            if (!PrintChanges(ports, now, first ? "present" : "added", json)) return false;
            ports = std::move(now);
            return true;
        });
    signals.Stop();
    return kExitOk;
}

// What kept the listing from being whole: the devices given no stable number, and (when the
// table leaves them out) the entries that lead to no serial line, with what to do.
void SayProblems(const std::vector<UnrecordedNumber>& unrecorded,
                 const std::vector<ComPortInfo>& numbers, bool listed) {
    for (const UnrecordedNumber& u : unrecorded) {
        std::fprintf(stderr,
                     "wren-cli: no stable number was recorded for %s: %s: %s. It has no COM "
                     "number until the folder can be written (or you link one yourself).\n",
                     std::filesystem::path(u.byId).filename().c_str(), PortsDir().c_str(),
                     std::strerror(u.error));
    }
    if (listed) return;
    for (const ComPortInfo& p : numbers) {
        if (p.problem == EntryProblem::None || p.problem == EntryProblem::Unplugged) continue;
        std::fprintf(stderr,
                     "wren-cli: COM%d in %s leads to no serial port (%s); remove it, or link "
                     "it to the receiver's device.\n",
                     p.number, PortsDir().c_str(), ProblemText(p).c_str());
    }
}

int ListPorts(bool all, const std::set<int>& only, JsonOut* json) {
    std::vector<UnrecordedNumber> unrecorded;
    std::vector<ComPortInfo> numbers = ListComNumbers(&unrecorded);
    // The numbers asked for are shown whatever is behind them, as --all shows every number.
    const bool every = all || !only.empty();
    SayProblems(unrecorded, numbers, every);
    if (every) {
        PrintTable(Only(std::move(numbers), only), json);
        return kExitOk;
    }
    const std::vector<ComPortInfo> ports = PresentPorts(std::move(numbers));
    if (ports.empty()) {
        std::fprintf(stderr,
                     "No serial ports found. Plug in the receiver, or link a device as %s/COMn.\n",
                     PortsDir().c_str());
        return kExitOk;
    }
    PrintTable(ports, json);
    return kExitOk;
}

int Usage(const std::string& text) {
    std::fprintf(stderr, "wren-cli: %s\n", text.c_str());
    return kExitUsage;
}

// The global options ports takes: --port (the numbers to list); --log and --baud are for the
// commands that service a receiver, and refused. A usage error's text, or empty.
std::string PortsOptions(CLI::App& app, std::set<int>* only) {
    for (const char* refused : {"--log", "--baud"}) {
        if (app.get_option(refused)->count() > 0) {
            return std::string("ports: ") + refused +
                   " is for the commands that service a receiver; ports only lists them";
        }
    }
    const CLI::Option* port = app.get_option("--port");
    if (port->count() == 0) return {};
    std::string error;
    const std::vector<int> numbers = ParsePortList(port->as<std::vector<std::string>>(), &error);
    only->insert(numbers.begin(), numbers.end());
    return error;
}

}  // namespace

void AddPortsCommand(CLI::App& app, Command& chosen) {
    auto* command = app.add_subcommand(
        "ports",
        N_("list the serial ports behind the COM numbers: device, by-id name, USB ids, names and "
           "driver (--port: only those numbers)"));
    auto* all = command->add_flag("--all")->description(
        N_("list every number from COM1 to COM100, also those with nothing behind them"));
    auto* watch = command->add_flag("--watch")->description(
        N_("print a line for each port added or removed, until Ctrl-C"));
    command->callback([&app, &chosen, all, watch] {
        auto only = std::make_shared<std::set<int>>();
        const std::string error = PortsOptions(app, only.get());
        chosen.runAlone = [all = all->count() > 0, watch = watch->count() > 0, only, error](
                              SignalWatch& s, JsonOut* json) {
            if (!error.empty()) return Usage(error);
            return watch ? Watch(s, *only, json) : ListPorts(all, *only, json);
        };
    });
}

}  // namespace wren

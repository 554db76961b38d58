// wren-cli: the dialog's device tasks from a terminal. A thin shell over the same dialog logic
// the window uses: it selects the entries, clicks the buttons, answers the message boxes and
// prints what the window would show.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/dialog.h"
#include "app/signal_watch.h"
#include "app/window_model.h"
#include "cli/aiding_commands.h"
#include "cli/console_view.h"
#include "cli/open_error.h"
#include "receiver/rates.h"
#include "resources/loader_images.h"
#include "serial/com_ports.h"

namespace {

using namespace wren;

enum ExitCode { kOk = 0, kFailed = 1, kUsage = 2, kPortNotOpened = 3 };

int ParsePort(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 3 &&
        (digits.compare(0, 3, "COM") == 0 || digits.compare(0, 3, "com") == 0)) {
        digits = digits.substr(3);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        digits.size() > 3) {
        return 0;
    }
    int n = std::stoi(digits);
    return (n >= 1 && n <= kMaxComNumber) ? n : 0;
}

int ListPorts() {
    auto ports = ListComPorts();
    if (ports.empty()) {
        std::fprintf(stderr,
                     "No serial ports found. Plug in the receiver, or link a device as %s/COMn.\n",
                     PortsDir().c_str());
        return kOk;
    }
    for (const auto& p : ports) {
        std::printf("COM%-4d %s%s%s\n", p.number, p.device.c_str(),
                    p.description.empty() ? "" : "  ", p.description.c_str());
    }
    return kOk;
}

long long FileSize(const char* path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<long long>(size);
}

// The bytes each transfer stage counts its progress in, from the status text that starts it.
long long StageSize(const std::string& status) {
    if (status == FirmwareStatusText(82)) return static_cast<long long>(SrecLoaderImage().size);
    if (status == FirmwareStatusText(87)) return static_cast<long long>(PreLoaderImage().size);
    if (status == FirmwareStatusText(80)) return FileSize(kFirmwareImage);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    SignalWatch signals;  // before any thread exists, so every thread inherits the mask

    CLI::App app{"wren-cli: service a GPS logger on a serial port"};
    app.require_subcommand(1);
    app.fallthrough();
    std::string portText;
    int baud = 0;
    bool yes = false;
    app.add_option("--port", portText, "COM number to use, as COM7 or 7 (default: the saved one)");
    app.add_option("--baud", baud, "rate: " + DialogRatesText() + " (default: the saved one)");
    app.add_flag("--yes", yes, "answer OK to the firmware warning");
    auto* ports = app.add_subcommand("ports", "list the COM numbers that exist and their devices");
    auto* monitor =
        app.add_subcommand("monitor", "connect and print every record the receiver sends");
    double seconds = 0;
    monitor
        ->add_option("--seconds", seconds, "stop after this many seconds (default: until Ctrl-C)")
        ->check(CLI::PositiveNumber);
    auto* firmware =
        app.add_subcommand("firmware", "replace the receiver's firmware with ./prom.bin");
    const AidingCommands aiding = AddAidingCommands(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? kOk : kUsage;
    }

    if (ports->parsed()) return ListPorts();

    int port = 0;
    if (!portText.empty() && (port = ParsePort(portText)) == 0) {
        std::fprintf(stderr, "wren-cli: --port %s: give a COM number from 1 to %d, as COM7 or 7\n",
                     portText.c_str(), kMaxComNumber);
        return kUsage;
    }

    WindowModel model;
    ConsoleView view(model, monitor->parsed());
    view.SetStageSizer(StageSize);
    const bool interactive = ::isatty(STDIN_FILENO) == 1;
    bool confirmed = false;
    model.SetMessageHandler([&](const std::string& text, MessageButtons buttons) {
        view.Error(text);
        if (buttons == MessageButtons::Ok) return MessageResult::Ok;
        if (yes)
            confirmed = true;
        else if (interactive) {
            std::fprintf(stderr, "Continue? [y/N] ");
            std::string answer;
            std::getline(std::cin, answer);
            confirmed = answer == "y" || answer == "Y" || answer == "yes";
        } else {
            view.Error("wren-cli: no terminal to confirm on; pass --yes to go ahead.");
        }
        return confirmed ? MessageResult::Ok : MessageResult::Cancel;
    });

    CwrenDlg dlg(model);
    dlg.OnInitDialog();
    if (port != 0) model.SelectComboIndex(IDC_PORT, port - 1);
    if (baud != 0) {
        dlg.SelectComboEntry(std::to_string(baud), IDC_BAUD);
        if (model.GetComboText(IDC_BAUD, model.GetComboSelection(IDC_BAUD)) !=
            std::to_string(baud)) {
            std::fprintf(stderr, "wren-cli: --baud %d: pick one of %s\n", baud,
                         DialogRatesText().c_str());
            return kUsage;
        }
    }

    signals.Start([&](int) {
        if (dlg.Busy()) {
            view.Error(
                "wren-cli: the firmware update cannot be stopped safely; wait for it to end.");
        }
    });

    dlg.OnConnectClicked();
    if (!dlg.Port().IsOpen()) {
        view.Error("wren-cli: " + DescribeOpenFailure(dlg.Port()));
        return kPortNotOpened;
    }

    int result = kOk;
    if (monitor->parsed()) {
        std::optional<std::chrono::milliseconds> limit;
        if (seconds > 0) limit = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
        signals.WaitFor(limit);
    } else if (firmware->parsed()) {
        dlg.OnFirmwareClicked();
        if (!confirmed) {
            view.Error("wren-cli: cancelled; nothing was sent to the receiver.");
            result = kFailed;
        } else {
            dlg.WaitForTask();
            if (dlg.LastFirmwareCode() == 81) {
                result = kOk;
            } else {
                const std::string status = model.Text(IDC_STATUS);
                view.Error(
                    "wren-cli: the firmware update did not complete (last status: " +
                    (status.empty() ? std::string("none") : status) +
                    "). Check the connection and run it again before powering the receiver off.");
                result = kFailed;
            }
        }
    } else if (aiding.Parsed()) {
        result = RunAidingCommand(aiding, dlg, view);
    }
    dlg.OnCloseClicked();
    return result;
}

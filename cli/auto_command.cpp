// wren-cli auto: finds the port and rate at which a receiver answers, connects to it and brings
// its ephemeris up to date, as Auto does in the window; then saves that port and rate, so the
// next command that connects uses them.
#include <string>
#include <vector>

#include "app/dialog.h"
#include "app/open_error.h"
#include "cli/command.h"
#include "i18n/words.h"
#include "receiver/status_codes.h"
#include "scan/port_scan.h"
#include "serial/com_ports.h"
#include "session/aiding_actions.h"
#include "session/messages.h"
#include "session/view.h"
#include "settings/settings.h"

namespace wren {

namespace {

std::string PortList(const std::vector<int>& ports) {
    return Listed(ports, "COM", "and");
}

std::string NoneAnswered(const CPortScan& scan) {
    std::vector<int> probed, givenUp;
    std::string busy;
    int busyPorts = 0;
    for (const PortScanEntry& e : scan.Table()) {
        if (e.state == ProbeState::GivenUp) {
            givenUp.push_back(e.port);
        } else if (!e.busyRates.empty()) {
            busy += " " + ProbeBusyText(e);
            ++busyPorts;
        } else {
            probed.push_back(e.port);
        }
    }
    std::string text = "wren-cli: no receiver answered";
    if (!probed.empty()) {
        text += " on " + PortList(probed) + " at any rate (" +
                Listed({std::begin(kProbeRates), std::end(kProbeRates)}, "", "or") + ")";
    }
    text += "." + busy;
    if (!givenUp.empty()) {
        text += " " + PortList(givenUp) + (givenUp.size() == 1 ? " was" : " were") +
                " given up after " + std::to_string(kProbePortLimit.count() / 1000) +
                " s without an answer from its driver.";
    }
    if (busyPorts > 0) {
        return text + (busyPorts == 1 ? " Close that program" : " Close those programs") +
               " and run auto again.";
    }
    return text +
           " Check that the receiver is switched on and plugged in; 'wren-cli ports' lists the "
           "ports.";
}

// Runs Auto on a dialog that is not connected and returns the exit code: 0 when a receiver was
// found (stdout's last lines say where, at what rate, and how the assisted-GPS update went), 1
// when none answered, the search could not start or a signal ended it, 3 when the port it was
// found on could not be opened again, or when none answered and another program held a port
// (the receiver may be there). Says why on stderr.
int RunAuto(Session& s, bool linkedOnly) {
    CwrenDlg& dlg = s.dlg;
    View& view = s.view;
    dlg.SetAutoScope(linkedOnly ? PortScope::LinkedOnly : PortScope::All);
    dlg.OnAutoClicked();
    dlg.WaitForTask();

    const CPortScan& scan = dlg.Scan();
    const CSerialPort& port = dlg.Port();
    // The update runs only once the found port was opened again: a device that went away during
    // it was still found.
    const bool updateRan = dlg.LastAgpsCode() != 0;
    if (!port.IsOpen() && !updateRan) {
        if (const int error = dlg.TaskStartError()) {
            view.Error(Words("wren-cli: {}", TaskStartFailedText(error)));
        } else if (const int sig = s.stopSignal.load()) {
            view.Error(Words("wren-cli: stopped by {} during the search; no port was opened.",
                             SignalName(sig)));
        } else if (!scan.Found() && scan.Table().empty()) {
            const std::string example = ComEntryPath(7).string();
            view.Error(linkedOnly
                           ? Words("wren-cli: no serial ports to search in {}. Link the receiver's "
                                   "device there as COMn (for example: ln -s /dev/ttyUSB0 {}).",
                                   PortsDir().string(), example)
                           : Words("wren-cli: no serial ports found. Plug in the receiver, or link "
                                   "its device as {} (for example: ln -s /dev/ttyUSB0 {}).",
                                   (PortsDir() / "COMn").string(), example));
        } else if (!scan.Found()) {
            view.Error(NoneAnswered(scan));
            // The receiver may be on a port another program held.
            if (scan.FirstBusy()) return kExitPortNotOpened;
        } else {
            view.Error(Words("wren-cli: the receiver answered, but {}", DescribeOpenFailure(port)));
            return kExitPortNotOpened;
        }
        return kExitFailed;
    }

    // The lists show the port and rate found; they are what the next connect uses.
    IWindowOps& window = dlg.Window();
    SaveListSelection(window.GetComboSelection(IDC_PORT), window.GetComboSelection(IDC_BAUD));

    const std::string& name = dlg.ConnectedPortName();
    view.Print(Words("Found the receiver on {} at {} baud.", name, scan.FirstFound()->rate));
    if (!port.IsOpen()) {
        view.Print(
            Words("AGPS: not updated: {} during the update. Plug it in again and run "
                  "wren-cli agps.",
                  DeviceGoneText(name)));
    } else {
        view.Print(dlg.LastAgpsCode() == kSetEphemerisDone
                       ? std::string(N_("AGPS: the receiver took the ephemeris."))
                       : Words("AGPS: not updated: {}",
                               ExplainAgpsCode(dlg.LastAgpsCode(), dlg.Receiver())));
    }
    return kExitOk;
}

}  // namespace

void AddAutoCommand(CLI::App& app, Command& chosen) {
    auto* command = app.add_subcommand(
        "auto",
        N_("find the port and rate where the receiver answers, connect and update its ephemeris"));
    auto* linkedOnly =
        command->add_flag("--linked-only")
            ->description(
                N_("search only the ports folder's COMn entries, not the machine's ports"));
    command->callback([&chosen, linkedOnly] {
        chosen.task = TaskOf(TaskId::Auto);
        chosen.refusesPortAndRate =
            "auto searches every port at every rate; leave out --port and --baud";
        chosen.task.run = [linked = linkedOnly->count() > 0](Session& s) -> Outcome {
            const int code = RunAuto(s, linked);
            // A stop granted during the found receiver's download ends the run as that signal
            // too; one granted once its ephemeris was sent changed nothing.
            const bool updated = code == kExitOk && s.dlg.LastAgpsCode() == kSetEphemerisDone;
            return {code, updated ? 0 : s.stopSignal.load()};
        };
    });
}

}  // namespace wren

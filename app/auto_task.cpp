// Auto: find the port and rate at which a receiver answers, connect the dialog to it, and bring
// the receiver's ephemeris up to date as the AGPS task does.
#include <exception>

#include "app/agps_text.h"
#include "app/dialog.h"
#include "receiver/status_codes.h"
#include "scan/port_scan.h"
#include "serial/com_ports.h"

namespace wren {

namespace {

constexpr const char* kNoPortStatus =
    "No serial port found. Plug in the receiver and try Auto again.";
constexpr const char* kReopenAdvice = " Press Connect to try again.";

// The window's last line of a search that found nothing: how many ports were asked.
std::string NothingAnsweredNote(size_t ports) {
    return "No receiver answered on " + std::to_string(ports) + (ports == 1 ? " port" : " ports") +
           " at any baud rate. Check that it is switched on and plugged in, then try Auto again.";
}

// The window's last line after a find: where the receiver is, and how its ephemeris update
// ended (what failed and why, when it did).
std::string FoundNote(CwrenDlg* dlg, int port, int rate) {
    std::string text = PortRateText(kFoundStatus, port, rate);
    const int code = dlg->LastAgpsCode();
    const std::string failure = AgpsFailureText(code, dlg->Receiver(), dlg->ConnectedPortName());
    if (!failure.empty()) {
        text += ". " + failure;
    } else if (const char* agps = AgpsStatusText(code)) {
        text += std::string(". ") + agps;
    }
    return text;
}

// The buttons and lists as Connect and Close leave them: a port can be picked only while none is
// open.
void ShowEnd(CwrenDlg* dlg, bool connected) {
    if (connected) {
        dlg->ShowConnectedButtons();
    } else {
        dlg->ShowIdleButtons();
    }
    dlg->Window().EnableControl(IDC_PORT, !connected);
    dlg->Window().EnableControl(IDC_BAUD, !connected);
}

// The lists show where the receiver answered, for Connect and the next start.
void SelectFound(CwrenDlg* dlg, int port, int rate) {
    dlg->SelectComboEntry(ComName(port), IDC_PORT);
    dlg->SelectComboEntry(std::to_string(rate), IDC_BAUD);
}

}  // namespace

void CwrenDlg::OnAutoClicked() {
    if (m_busy.load()) return;
    StartTask([this] { AutoTask(this); });
}

void CwrenDlg::OnPortFound(int port, int rate) {
    SetStatusText(PortRateText(kFoundStatus, port, rate));
    SelectFound(this, port, rate);
    try {
        UpdateEphemerisAtAgpsRate();
    } catch (const std::exception&) {
        // The receiver stays found and connected; the status line shows how far the update came.
    }
}

void AutoTask(CwrenDlg* dlg) {
    CReceiver& receiver = dlg->Receiver();
    CSerialPort& port = dlg->Port();
    receiver.StopReader();
    if (port.IsOpen()) port.Close();
    dlg->HideAllButtons();
    dlg->ResetAgpsOutcome();

    const std::vector<int> ports = EnumerateSerialPorts(dlg->AutoScope());
    CPortScan& scan = dlg->Scan();
    scan.ScanPorts(ports);
    if (ports.empty()) dlg->SetStatusText(kNoPortStatus);
    const PortScanEntry* found = scan.Found() ? scan.FirstFound() : nullptr;
    // A port another program held may be where the receiver is: the search did not cover it.
    const PortScanEntry* busy = found ? nullptr : scan.FirstBusy();
    if (busy) {
        dlg->SetStatusText(ComName(busy->port) + " was busy, held by another program" +
                           HolderText(busy->holderPid) +
                           ". Close that program and try Auto again.");
    }
    // Only probes have gone out so far; a stop asked for now ends the task here.
    if (!found || !dlg->BeginTransfer()) {
        if (!found && !ports.empty()) dlg->SetStatusNote(NothingAnsweredNote(ports.size()));
        ShowEnd(dlg, false);
        return;
    }
    if (!dlg->OpenPort(found->port, found->rate)) {
        // Taken by another program, or gone, since its probe: the lists offer it for Connect.
        dlg->EndTransfer();
        SelectFound(dlg, found->port, found->rate);
        dlg->SetStatusText(OpenFailedText(found->port) + kReopenAdvice);
        // The window's line says why, as the Connect box does; wren-cli says it in its own words.
        dlg->SetStatusNote(OpenFailedLine(port));
        ShowEnd(dlg, false);
        return;
    }
    dlg->OnPortFound(found->port, found->rate);
    dlg->EndTransfer();
    dlg->ResumeReader();
    ShowEnd(dlg, true);
    dlg->SetStatusNote(FoundNote(dlg, found->port, found->rate));
}

}  // namespace wren

// The assisted-GPS tasks: the ephemeris download and upload (AGPS), the status query (Status)
// and ROM aiding (ROM AGPS), each on a worker thread in the frame every device task shares.
#include <chrono>
#include <thread>

#include "app/dialog.h"

namespace wren {

namespace {

constexpr int kAgpsBaud = 115200;        // the ephemeris upload runs at this rate
constexpr int kBaudChangeAttribute = 2;  // the receiver keeps the new rate
constexpr int kPcTimeSettleMs = 500;     // between the PC time and the first ephemeris record

}  // namespace

void CwrenDlg::OnAgpsClicked() {
    if (m_busy.load() || !CheckConnected()) return;
    StartTask([this] { AgpsTask(this); });
}

void CwrenDlg::OnStatusClicked() {
    if (m_busy.load() || !CheckConnected()) return;
    StartTask([this] { StatusTask(this); });
}

void CwrenDlg::OnRomAgpsClicked() {
    if (m_busy.load() || !CheckConnected()) return;
    StartTask([this] { RomAgpsTask(this); });
}

void CwrenDlg::UpdateEphemerisAtAgpsRate(const std::function<void()>& beforeReturning) {
    const int savedRate = m_port.BaudRate();
    if (savedRate != kAgpsBaud) ChangeBaudRate(kAgpsBaud, kBaudChangeAttribute);
    if (m_receiver.DownloadEphemeris()) m_receiver.UploadEphemeris();
    if (beforeReturning) beforeReturning();
    // Receiver and port go back to the user's rate, and the baud list shows it again.
    if (savedRate != kAgpsBaud) ChangeBaudRate(savedRate, kBaudChangeAttribute);
}

void AgpsTask(CwrenDlg* dlg) {
    CReceiver& receiver = dlg->Receiver();
    receiver.StopReader();
    dlg->HideAllButtons();
    dlg->Window().SetProgress(0);
    dlg->ResetAgpsOutcome();
    dlg->UpdateEphemerisAtAgpsRate([dlg] { dlg->ShowConnectedButtons(); });
    dlg->ResumeReader();
}

void StatusTask(CwrenDlg* dlg) {
    CReceiver& receiver = dlg->Receiver();
    receiver.StopReader();
    dlg->ResetAgpsOutcome();
    receiver.QueryAgpsStatus();
    dlg->ResumeReader();
}

void RomAgpsTask(CwrenDlg* dlg) {
    CReceiver& receiver = dlg->Receiver();
    receiver.StopReader();
    dlg->HideAllButtons();
    dlg->Window().SetProgress(0);
    dlg->ResetAgpsOutcome();
    if (receiver.RefreshEphemerisIfStale()) {
        receiver.SendPcTime();
        std::this_thread::sleep_for(std::chrono::milliseconds(kPcTimeSettleMs));
        receiver.SendRomAgpsEphemeris();
    }
    dlg->ShowConnectedButtons();
    dlg->ResumeReader();
}

}  // namespace wren

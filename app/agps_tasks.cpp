// The assisted-GPS tasks: the ephemeris download and upload (AGPS), the status query (Status)
// and ROM aiding (ROM AGPS), each on a worker thread in the frame every device task shares.
#include <chrono>
#include <thread>

#include "app/agps_text.h"
#include "app/dialog.h"
#include "receiver/rates.h"

namespace wren {

namespace {

constexpr int kAgpsBaud = 115200;     // the ephemeris upload runs at this rate
constexpr int kPcTimeSettleMs = 500;  // between the PC time and the first ephemeris record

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

void CwrenDlg::UpdateEphemerisAtAgpsRate(const std::function<void()>& beforeRateGoesBack) {
    const int savedRate = m_port.BaudRate();
    const bool switchRate = savedRate != kAgpsBaud;
    // A stop asked for before the first write: nothing is sent, nothing fetched.
    if (!BeginTransfer()) {
        if (beforeRateGoesBack) beforeRateGoesBack();
        return;
    }
    if (switchRate) ChangeBaudRate(kAgpsBaud, kBaudChangeAttribute);
    // The download writes nothing to the receiver: a stop may end it there.
    EndTransfer();
    const bool downloaded = FetchEphemeris(false);
    if (BeginTransfer()) {
        if (downloaded) m_receiver.UploadEphemeris();
    } else {
        // Stopped during the download: the receiver still goes back to its rate, and that
        // write is not to be cut short either.
        BeginTransfer(true);
    }
    if (beforeRateGoesBack) beforeRateGoesBack();
    // Receiver and port go back to the user's rate, and the baud list shows it again.
    if (switchRate) ChangeBaudRate(savedRate, kBaudChangeAttribute);
    EndTransfer();
}

bool CwrenDlg::FetchEphemeris(bool onlyWhenStale) {
    if (m_ephemerisSource) return m_ephemerisSource(m_receiver);
    // The window lives longer than one task: FTP.ini as it is now, not as it was at the start.
    m_receiver.ReadFtpSettingsOrDefaults();
    // Said once per download, as the settings are read for it.
    const std::string warning = SecretFileWarning(m_receiver);
    if (!warning.empty()) m_window.ShowMessage(warning, MessageButtons::Ok);
    return onlyWhenStale ? m_receiver.RefreshEphemerisIfStale() : m_receiver.DownloadEphemeris();
}

void AgpsTask(CwrenDlg* dlg) {
    CReceiver& receiver = dlg->Receiver();
    receiver.StopReader();
    dlg->HideAllButtons();
    dlg->Window().SetProgress(0);
    dlg->ResetAgpsOutcome();
    dlg->UpdateEphemerisAtAgpsRate([dlg] { dlg->ShowConnectedButtons(); });
    dlg->ResumeReader();
    dlg->NoteAgpsFailure();
}

void StatusTask(CwrenDlg* dlg) {
    CReceiver& receiver = dlg->Receiver();
    receiver.StopReader();
    dlg->ResetAgpsOutcome();
    receiver.QueryAgpsStatus();
    dlg->ResumeReader();
    dlg->NoteAgpsFailure();
}

void RomAgpsTask(CwrenDlg* dlg) {
    CReceiver& receiver = dlg->Receiver();
    receiver.StopReader();
    dlg->HideAllButtons();
    dlg->Window().SetProgress(0);
    dlg->ResetAgpsOutcome();
    // The refresh may download, which a stop may end; the time and the records are writes.
    if (dlg->FetchEphemeris(true) && dlg->BeginTransfer()) {
        receiver.SendPcTime();
        std::this_thread::sleep_for(std::chrono::milliseconds(kPcTimeSettleMs));
        receiver.SendRomAgpsEphemeris();
        dlg->EndTransfer();
    }
    dlg->ShowConnectedButtons();
    dlg->ResumeReader();
    dlg->NoteAgpsFailure();
}

}  // namespace wren

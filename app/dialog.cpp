#include "app/dialog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>

#include "app/agps_text.h"
#include "app/dialog_template.h"
#include "app/firmware_text.h"
#include "app/open_error.h"
#include "i18n/words.h"
#include "serial/com_ports.h"
#include "settings/settings.h"

namespace wren {

std::string AidingDaysText(const unsigned char* frame) {
    // The hours go low byte first, the reverse of the frame's own length field.
    const int hours = frame[5] + 256 * frame[6];
    return frame[7] == 1
               ? Words("Aiding Days: {} days {} hours , APGS : enable", hours / 24, hours % 24)
               : Words("Aiding Days: {} days {} hours , APGS : disable", hours / 24, hours % 24);
}

std::string PortName(int com, const std::string& device) {
    const std::string name = ComName(com);
    return device.empty() ? name : name + " (" + DeviceBehind(device) + ")";
}

std::string DeviceBehind(const std::string& device) {
    const std::filesystem::path target = LinkTarget(device);
    return target.empty() ? device : target.string();
}

std::string DeviceGoneText(const std::string& portName) {
    return Words("{} is gone: the receiver was unplugged or switched off", portName);
}

std::string OpenFailedText(int port) {
    return Words("Failed to open port {}!", port);
}

std::string OpenFailedLine(const CSerialPort& port) {
    return OpenFailedText(port.PortNumber()) + " " + DescribeOpenFailure(port);
}

std::string TaskStartFailedText(int error) {
    return Words("Failed to start the task: {}. Close other programs and try again.",
                 std::system_category().message(error));
}

CwrenDlg::CwrenDlg(IWindowOps& window) : m_window(window) {
    m_receiver.SetStopCheck([this] { return StopAsked(); });
}

CwrenDlg::~CwrenDlg() {
    OnDestroy();
}

void CwrenDlg::OnInitDialog() {
    m_busy.store(false);
    m_window.ShowControl(IDC_CLOSE, false);
    m_window.SelectComboIndex(IDC_BAUD, 0);
    m_window.SelectComboIndex(IDC_PORT, 0);

    m_receiver.PostMsgEvent.AddHandler(this, &CwrenDlg::OnPostMsg);
    m_receiver.AgpsMsgEvent.AddHandler(this, &CwrenDlg::OnAgpsMsg);
    m_receiver.AgpsProgressEvent.AddHandler(this, &CwrenDlg::OnAgpsProgress);
    m_receiver.AgpsStatusEvent.AddHandler(this, &CwrenDlg::OnAgpsStatus);
    m_receiver.BinaryMsgEvent.AddHandler(this, &CwrenDlg::OnBinaryMsg);
    m_receiver.ProgressEvent.AddHandler(this, &CwrenDlg::OnProgress);
    m_receiver.FtpErrorEvent.AddHandler(this, &CwrenDlg::OnFtpError);
    m_receiver.PortGoneEvent.AddHandler(this, &CwrenDlg::OnPortGone);

    SettingsRecord saved;
    LoadSettings(saved);
    m_window.SelectComboIndex(IDC_PORT, saved.comport);
    m_window.SelectComboIndex(IDC_BAUD, saved.baudrate);

    m_window.SetControlText(kWindow, WindowTitle() + " ");
}

void CwrenDlg::OnDestroy() {
    WaitForTask();
    m_receiver.StopReader();
    if (m_port.IsOpen()) m_port.Close();
}

void CwrenDlg::OnConnectClicked() {
    if (m_busy.load()) return;  // the task owns the port until it ends
    // After the device went away the reader idles on the dead port; it goes with the port.
    m_receiver.StopReader();
    if (m_port.IsOpen()) m_port.Close();
    ResetProgress();
    m_window.EnableControl(IDC_PORT, false);
    m_window.EnableControl(IDC_BAUD, false);
    m_window.ShowControl(IDC_CONNECT, false);
    m_window.ShowControl(IDC_CLOSE, true);

    const int portIndex = m_window.GetComboSelection(IDC_PORT);
    const int baudIndex = m_window.GetComboSelection(IDC_BAUD);
    const int rate = std::atoi(m_window.GetComboText(IDC_BAUD, baudIndex).c_str());
    // A saved index outside a list leaves it without a selection: nothing is opened then, and
    // the message asks for a choice rather than naming a port that nobody picked.
    if (portIndex >= 0 && baudIndex >= 0 && OpenPort(portIndex + 1, rate)) {
        m_port.Purge();
        m_window.ClearList();
        ResumeReader();
        if (m_savesConnection.load()) SaveListSelection(portIndex, baudIndex);
        SetStatusText("");
        m_connectedShown.store(true);
        return;
    }
    std::string text = kSelectPortAndRate;
    std::string detail;
    if (portIndex >= 0 && baudIndex >= 0) {
        text = OpenFailedText(portIndex + 1);
        detail = DescribeOpenFailure(m_port);
    }
    m_window.ShowControl(IDC_CONNECT, true);
    m_window.ShowControl(IDC_CLOSE, false);
    m_window.EnableControl(IDC_PORT, true);
    m_window.EnableControl(IDC_BAUD, true);
    m_connectedShown.store(false);
    // The line said how the last connection ended (a device "is gone"); now it says why this one
    // did not begin, and keeps saying it once the box is answered.
    SetStatusNote(detail.empty() ? text : text + " " + detail);
    m_window.ShowMessage(text, MessageButtons::Ok, detail);
}

void CwrenDlg::OnCloseClicked() {
    // A task stops the reader before it hides the buttons, so Close can still be pressed for a
    // moment after the task has begun; the port is the task's until it ends.
    if (m_busy.load()) return;
    m_window.EnableControl(IDC_PORT, true);
    m_window.EnableControl(IDC_BAUD, true);
    m_window.ShowControl(IDC_CONNECT, true);
    m_window.ShowControl(IDC_CLOSE, false);
    m_connectedShown.store(false);
    SetStatusText("");
    ResetProgress();
    m_receiver.StopReader();
    m_port.Close();
}

void CwrenDlg::OnFirmwareClicked() {
    if (m_busy.load() || !CheckConnected()) return;
    if (m_window.ShowMessage(kFirmwareWarning, MessageButtons::OkCancel) != MessageResult::Ok)
        return;
    StartTask([this] { FirmwareTask(this); });
}

void CwrenDlg::OnPostMsg(unsigned char* record) {
    const int n = m_window.GetListCount();
    m_window.InsertListLine(n, reinterpret_cast<const char*>(record));
    m_window.ScrollList(0, kListScrollPixels);
}

void CwrenDlg::OnBinaryMsg(int code) {
    m_lastFirmwareCode.store(code);
    if (const char* text = FirmwareStatusText(code)) SetStatusText(text);
}

void CwrenDlg::OnProgress(int percent) {
    if (percent != 0) m_progressMoved.store(true);
    m_window.SetProgress(percent);
}

void CwrenDlg::OnAgpsMsg(int code) {
    m_lastAgpsCode.store(code);
    if (const char* text = AgpsStatusText(code)) SetStatusText(text);
}

void CwrenDlg::OnAgpsProgress(int percent) {
    if (percent != 0) m_progressMoved.store(true);
    m_window.SetProgress(percent);
}

void CwrenDlg::OnAgpsStatus(unsigned char* frame) {
    m_agpsStatusShown.store(true);
    SetStatusText(AidingDaysText(frame));
}

void CwrenDlg::OnFtpError(unsigned char* text) {
    // The client's text alone ("Bad hostname") does not say which server or where it was set.
    m_window.ShowMessage(reinterpret_cast<const char*>(text), MessageButtons::Ok,
                         FtpConnectFailureText(m_receiver));
}

void CwrenDlg::OnPortGone(int) {
    // A task that lost the device may have said so already, in more words.
    if (m_deviceGone.exchange(true)) return;
    ShowPortLost(false);
}

// The name was taken at Connect, while a link to the device still stood.
void CwrenDlg::ShowPortLost(bool inTask) {
    m_deviceGone.store(true);
    const int error = m_port.LastOpenError();
    std::string text;
    if (m_port.IsGone() || error == 0 || NoSuchDevice(error)) {
        const int code = m_lastFirmwareCode.load();
        if (inTask && code != 0 && code != kFirmwareDone) {
            text = FirmwareGoneText(m_receiver.LastLoaderCause(), m_connectedName);
        } else {
            text =
                Words("{}. Plug it in again and connect again.", DeviceGoneText(m_connectedName));
        }
    } else {
        // Not gone, yet it would not open again at the task's end (another program took it).
        text = OpenFailedLine(m_port);
    }
    if (inTask) {
        SetStatusNote(text);
    } else {
        SetStatusText(text);
    }
    ShowIdleButtons();
    ResetProgress();
    std::lock_guard<std::mutex> g(m_taskLock);
    if (!m_busy.load()) {
        m_window.EnableControl(IDC_PORT, true);
        m_window.EnableControl(IDC_BAUD, true);
    }
}

void CwrenDlg::HideAllButtons() {
    m_connectedShown.store(false);
    for (int id : {IDC_CONNECT, IDC_CLOSE, IDC_AUTO, IDC_AGPS, IDC_STATUS_QUERY, IDC_FIRMWARE}) {
        m_window.ShowControl(id, false);
    }
}

void CwrenDlg::ShowIdleButtons() {
    m_connectedShown.store(false);
    m_window.ShowControl(IDC_CONNECT, true);
    m_window.ShowControl(IDC_CLOSE, false);
    m_window.ShowControl(IDC_FIRMWARE, true);
}

void CwrenDlg::ShowConnectedButtons() {
    m_connectedShown.store(true);
    m_window.ShowControl(IDC_CONNECT, false);
    m_window.ShowControl(IDC_CLOSE, true);
    m_window.ShowControl(IDC_FIRMWARE, true);
}

bool CwrenDlg::CheckConnected() {
    if (PortUsable()) return true;
    m_window.ShowMessage(kPleaseConnect, MessageButtons::Ok);
    return false;
}

void CwrenDlg::SetStatusText(const std::string& text) {
    m_startNoteUp.store(false);
    m_window.SetControlText(IDC_STATUS, text);
}

void CwrenDlg::SetStatusNote(const std::string& text) {
    m_startNoteUp.store(false);
    m_window.SetStatusNote(text);
}

void CwrenDlg::NoteAgpsFailure() {
    const std::string text = AgpsFailureText(m_lastAgpsCode.load(), m_receiver, m_connectedName);
    if (!text.empty()) SetStatusNote(text);
}

void CwrenDlg::ResetProgress() {
    if (m_progressMoved.exchange(false)) m_window.SetProgress(0);
}

void CwrenDlg::SelectComboEntry(const std::string& text, int combo) {
    const int count = m_window.GetComboCount(combo);
    for (int i = 0; i < count; ++i) {
        if (m_window.GetComboText(combo, i) == text) {
            m_window.SelectComboIndex(combo, i);
            return;
        }
    }
}

void CwrenDlg::ChangeBaudRate(int rate, int attribute) {
    SelectComboEntry(std::to_string(rate), IDC_BAUD);
    m_receiver.SetBaudRate(rate, static_cast<uint8_t>(attribute));
}

void CwrenDlg::ResumeReader() {
    if (m_readerWanted.load()) m_receiver.StartReader();
}

bool CwrenDlg::OpenPort(int port, int rate) {
    if (!m_port.Open(port, rate)) return false;
    m_deviceGone.store(false);
    m_connectedName = PortName(m_port.PortNumber(), m_port.DevicePath());
    m_receiver.AttachPort(&m_port);
    return true;
}

bool CwrenDlg::StartTask(std::function<void()> body) {
    {
        std::lock_guard<std::mutex> g(m_taskLock);
        if (m_busy.load()) return false;  // one task at a time
        m_busy.store(true);
        EnableTaskControls(false);
    }
    m_taskStartError.store(0);
    // A new task starts from an empty bar and a line that says it runs, not from what the last
    // one left.
    m_lastFirmwareCode.store(0);
    ResetProgress();
    SetStatusNote(kTaskStartNote);
    m_startNoteUp.store(true);
    const bool goneAtStart = m_deviceGone.load();
    int error = 0;
    try {
        std::thread([this, goneAtStart, body = std::move(body)] {
            body();
            EndOnLostPort(goneAtStart);
            EndTask();
        }).detach();
        return true;
    } catch (const std::system_error& e) {
        error = e.code().value();
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    // Out of threads or memory: the task never ran, so the window and the port are as the click
    // found them. Left busy, the window could never close.
    m_taskStartError.store(error);
    SetStatusText(TaskStartFailedText(error));
    EndTask();
    return false;
}

void CwrenDlg::EndOnLostPort(bool goneAtStart) {
    // A task that ends on the connected buttons over a port that vanished, or would not open
    // again, ends as an unplug while connected does. The reader it restarted may have found
    // the device gone already and shown the idle set.
    const bool claimsPort = m_connectedShown.load() || (m_deviceGone.load() && !goneAtStart);
    if (claimsPort && (m_port.IsGone() || !m_port.IsOpen())) {
        // That reader has nothing to read: it ends first, so that the task's account is the
        // last word on the status line. The dead port goes at the next Connect.
        m_deviceGone.store(true);
        ShowIdleButtons();
        m_receiver.StopReader();
        ShowPortLost(true);
    }
}

void CwrenDlg::EndTask() {
    // A task that said nothing must not leave the line saying it waits.
    if (m_startNoteUp.exchange(false)) m_window.SetStatusNote("");
    std::lock_guard<std::mutex> g(m_taskLock);
    m_transferring = false;
    m_stopAsked = false;
    m_scan.ClearCancel();
    m_busy.store(false);
    EnableTaskControls(true);
    m_taskDone.notify_all();
}

void CwrenDlg::EnableTaskControls(bool enable) {
    for (int id : {IDC_CONNECT, IDC_CLOSE, IDC_AUTO, IDC_AGPS, IDC_STATUS_QUERY, IDC_FIRMWARE,
                   IDC_ROM_AGPS}) {
        m_window.EnableControl(id, enable);
    }
    // A port can be picked only while none is open.
    const bool lists = enable && !PortUsable();
    m_window.EnableControl(IDC_PORT, lists);
    m_window.EnableControl(IDC_BAUD, lists);
}

void CwrenDlg::SetImageChecked(FirmwareImage image) {
    image.fd.Reset();
    m_image = std::move(image);
}

bool CwrenDlg::BeginTransfer(bool restoring) {
    std::lock_guard<std::mutex> g(m_taskLock);
    if (m_stopAsked && !restoring) return false;
    m_transferring = true;
    return true;
}

void CwrenDlg::EndTransfer() {
    std::lock_guard<std::mutex> g(m_taskLock);
    m_transferring = false;
}

bool CwrenDlg::Transferring() const {
    std::lock_guard<std::mutex> g(m_taskLock);
    return m_transferring;
}

bool CwrenDlg::RequestStop(const std::function<void()>& onGranted) {
    std::lock_guard<std::mutex> g(m_taskLock);
    if (m_transferring) return false;
    if (onGranted) onGranted();
    m_stopAsked = true;
    m_scan.Cancel();
    return true;
}

bool CwrenDlg::StopAsked() const {
    std::lock_guard<std::mutex> g(m_taskLock);
    return m_stopAsked;
}

void CwrenDlg::WaitForTask() {
    std::unique_lock<std::mutex> g(m_taskLock);
    m_taskDone.wait(g, [this] { return !m_busy.load(); });
}

}  // namespace wren

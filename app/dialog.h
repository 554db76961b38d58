#pragma once
// CwrenDlg: the dialog's logic, without a toolkit. It owns the program's one receiver and one
// serial port, reacts to the buttons, turns the receiver's event codes into status texts and
// runs each device task on a worker thread. It changes the window only through IWindowOps.
//
// Threads: the click handlers, OnInitDialog and OnDestroy run on the GUI thread (the console
// front end's main thread). OnPostMsg runs on the reader thread, the other event handlers and
// the task operations on the task thread. While a task runs the busy flag is set, CanClose()
// is false and every button and list is disabled (a control that cannot act says so); the
// destructor waits for a running task, so the dialog never dies under one.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "app/window_ops.h"
#include "i18n/words.h"
#include "loader/firmware_image.h"
#include "receiver/status_codes.h"
#include "receiver_ops/receiver.h"
#include "scan/port_scan.h"
#include "serial/serial_port.h"

namespace wren {

// "Aiding Days: ..." for an AGPS status reply frame (bytes as received, from 0xA0 0xA1).
std::string AidingDaysText(const unsigned char* frame);

inline constexpr const char* kFirmwareWarning =
    N_("After firmware update, logger data and marked return points will be erased.\r\n"
       "Be sure to retrieve the data using logwise prior to firmware update if data valuable.");
inline constexpr const char* kPleaseConnect = N_("Please connect to Velmora GPS");
inline constexpr const char* kSelectPortAndRate = N_("Please select a port and a baud rate.");
inline constexpr const char* kPromNotFoundStatus = N_("prom.bin not found");
inline constexpr int kListScrollPixels = 30;
// The status line as a task starts, until the task's first status text.
inline constexpr const char* kTaskStartNote = N_("Waiting for the receiver...");

// "COM7 (/dev/ttyUSB0)": a port as the user picked it and the device behind it; for a
// ports-folder entry, the device it links to.
std::string PortName(int com, const std::string& device);
// The device behind a port's path: for a ports-folder entry, the device it links to.
std::string DeviceBehind(const std::string& device);
// What went wrong when the device vanished while connected, for a PortName.
std::string DeviceGoneText(const std::string& portName);
// "Failed to open port n!": the port that would not open, as the message box and the lines that
// follow it put it.
std::string OpenFailedText(int port);
// OpenFailedText with why the port's last Open failed and what to do (DescribeOpenFailure).
std::string OpenFailedLine(const CSerialPort& port);
// The status line when a task's thread could not be started (error: the system's error number).
std::string TaskStartFailedText(int error);

class CwrenDlg {
public:
    explicit CwrenDlg(IWindowOps& window);
    ~CwrenDlg();
    CwrenDlg(const CwrenDlg&) = delete;
    CwrenDlg& operator=(const CwrenDlg&) = delete;

    // Window creation: subscriptions, saved entries, title.
    void OnInitDialog();
    // The window is going away: reader stopped, port closed. Waits for a running task first.
    void OnDestroy();
    // A close request, Enter or Escape: refused while a task runs.
    bool CanClose() const { return !m_busy.load(); }

    void OnConnectClicked();
    void OnCloseClicked();
    void OnFirmwareClicked();
    void OnAgpsClicked();
    void OnStatusClicked();
    void OnRomAgpsClicked();
    // Auto: needs no connection; it finds one.
    void OnAutoClicked();

    // Event handlers.
    void OnPostMsg(unsigned char* record);
    void OnBinaryMsg(int code);
    void OnProgress(int percent);
    void OnAgpsMsg(int code);
    void OnAgpsProgress(int percent);
    void OnAgpsStatus(unsigned char* frame);
    void OnFtpError(unsigned char* text);
    // The reader found the device gone while connected (reader thread).
    void OnPortGone(int port);

    // Operations the tasks use.
    void HideAllButtons();
    void ShowIdleButtons();
    void ShowConnectedButtons();
    bool CheckConnected();
    void SetStatusText(const std::string& text);
    // The window's own line (see IWindowOps::SetStatusNote).
    void SetStatusNote(const std::string& text);
    // At the end of an assisted-GPS operation that failed, the window's last line: what failed and
    // why, in brief (AgpsFailureText), rather than a stage that reads as still running. Nothing
    // when the receiver recorded no failure.
    void NoteAgpsFailure();
    // The progress bar back to 0, where a task has moved it.
    void ResetProgress();
    void SelectComboEntry(const std::string& text, int combo);
    void ChangeBaudRate(int rate, int attribute);
    // Opens the dialog's port and binds it to the receiver, as Connect does; false (closed) when
    // it does not open.
    bool OpenPort(int port, int rate);
    // The AGPS step of the AGPS and Auto tasks: the receiver and port at 115200 (unless there
    // already), the ephemeris downloaded and, when that worked, uploaded; then beforeRateGoesBack,
    // then both back at the rate they had.
    void UpdateEphemerisAtAgpsRate(const std::function<void()>& beforeRateGoesBack = {});
    // Auto found a receiver and the port is open at its rate: show where, then bring its
    // ephemeris up to date at 115200 and return to the rate.
    void OnPortFound(int port, int rate);
    // Where the assisted-GPS tasks take their ephemeris from. Unset, each task fetches its own:
    // AGPS downloads it, ROM AGPS downloads it when the file here is stale. A front end that
    // services many receivers at once fetches it once and sets a source for each dialog before
    // its task starts. FetchEphemeris is the task's step: true when a usable file is there.
    void SetEphemerisSource(std::function<bool(CReceiver&)> source) {
        m_ephemerisSource = std::move(source);
    }
    bool FetchEphemeris(bool onlyWhenStale);

    // Whether a reader shows what the receiver sends while the port is open: Connect starts one
    // and every task starts it again as it ends. Set by default; a front end that reads nothing
    // between tasks clears it before Connect, and then no task waits for a reader to stop.
    void SetReaderWanted(bool wanted) { m_readerWanted.store(wanted); }
    bool ReaderWanted() const { return m_readerWanted.load(); }
    // Whether Connect saves the port and rate as the ones to use next time. Set by default; a
    // front end that connects many ports at once clears it: there is no one port to keep, and
    // the saves would queue on the settings store.
    void SetSavesConnection(bool saves) { m_savesConnection.store(saves); }
    // Starts the reader when one is wanted: the last step of Connect and of every task.
    void ResumeReader();

    // Where Auto searches; every listed port unless set otherwise before the click.
    void SetAutoScope(PortScope scope) { m_autoScope = scope; }
    PortScope AutoScope() const { return m_autoScope; }
    // The last search's table and flags; read them after the Auto task has ended.
    CPortScan& Scan() { return m_scan; }

    CReceiver& Receiver() { return m_receiver; }
    CSerialPort& Port() { return m_port; }
    IWindowOps& Window() { return m_window; }

    // Runs body on a detached worker thread with the busy flag set for its whole run. False when
    // a task runs already, or when no thread could be had: then nothing of the task has run, the
    // dialog is as before and the status line says why (TaskStartError).
    bool StartTask(std::function<void()> body);
    bool Busy() const { return m_busy.load(); }
    // Why the last task asked for could not start (the system's error number), or 0.
    int TaskStartError() const { return m_taskStartError.load(); }
    // Returns once no task runs.
    void WaitForTask();
    // The last firmware-loader status code raised (0 before any); tells a task's outcome.
    int LastFirmwareCode() const { return m_lastFirmwareCode.load(); }
    void ResetFirmwareCode() { m_lastFirmwareCode.store(0); }
    // The last AGPS status code raised (0 before any) and whether a status reply was shown since
    // the last reset; they tell the AGPS tasks' outcome.
    int LastAgpsCode() const { return m_lastAgpsCode.load(); }
    bool AgpsStatusShown() const { return m_agpsStatusShown.load(); }
    void ResetAgpsOutcome() {
        m_lastAgpsCode.store(0);
        m_agpsStatusShown.store(false);
    }
    // True once the device went away: the reader found it gone, or a task lost it (it vanished,
    // or could not be opened again). A successful Connect clears it.
    bool DeviceGone() const { return m_deviceGone.load(); }
    // The port is open and its device still there: what the task buttons need.
    bool PortUsable() const { return m_port.IsOpen() && !m_deviceGone.load(); }
    // PortName of the port as the last successful Connect found it (a link may be gone since).
    const std::string& ConnectedPortName() const { return m_connectedName; }

    // The firmware task's check of prom.bin (its descriptor closed). Written by the task before
    // it sends anything; read it on the task thread or after WaitForTask.
    const FirmwareImage& ImageChecked() const { return m_image; }
    void SetImageChecked(FirmwareImage image);
    // Called on the task thread once the firmware task has checked a usable prom.bin, before it
    // sends anything, with the descriptor it sends from: whoever records what was sent reads
    // that file, not the name, which may stand for another by then. Set before the task starts.
    using ImageSentHook = std::function<void(int fd, long long size)>;
    void SetImageSentHook(ImageSentHook hook) { m_imageSent = std::move(hook); }
    const ImageSentHook& ImageSent() const { return m_imageSent; }

    // "The receiver is being written": from just before the firmware task sends its first byte
    // (the rate change or "$LOADER DOWNLOAD") until its last loader stage has returned, and in
    // the assisted-GPS tasks each rate change, the upload and the ROM records. A stop then would
    // leave the receiver without firmware or at another rate, so it is refused.
    // BeginTransfer is false (and the task sends nothing) when a stop was asked for first;
    // restoring (the receiver put back at its rate after a stop) begins all the same.
    bool BeginTransfer(bool restoring = false);
    void EndTransfer();
    bool Transferring() const;
    // Asks that the program end: true when nothing is being written, and a task that has not
    // begun writing never will (a search under way ends at once); false while the receiver is
    // being written. Any thread. onGranted runs before anything stops (under the task lock, so it
    // must not call back into the dialog): what it records is there for whoever the stop wakes.
    bool RequestStop(const std::function<void()>& onGranted = {});
    // Whether a stop was granted during the running task (the download asks this to end early).
    bool StopAsked() const;

private:
    // The end of every task, and of one that could not start: the flags it set are cleared.
    void EndTask();
    // A task ended over a device that went away: the same state as an unplug while connected.
    void EndOnLostPort(bool goneAtStart);
    // The device went away (the reader's or a task's thread): the "is gone" line, the idle
    // buttons, the lists free for another choice. inTask: a task found it at its end; the line
    // is then the window's note, since a console reports a task's end in its own words.
    void ShowPortLost(bool inTask);
    // Every button and both lists off while a task runs; at its end the buttons on, and the lists
    // on while no port is open. Called with m_taskLock held.
    void EnableTaskControls(bool enable);

    std::atomic<bool> m_busy{false};
    CReceiver m_receiver;
    CSerialPort m_port;
    IWindowOps& m_window;
    std::atomic<int> m_lastFirmwareCode{0};
    std::atomic<int> m_lastAgpsCode{0};
    std::atomic<bool> m_agpsStatusShown{false};
    std::atomic<bool> m_deviceGone{false};
    std::atomic<bool> m_readerWanted{true};
    std::atomic<bool> m_savesConnection{true};
    std::atomic<int> m_taskStartError{0};
    std::atomic<bool> m_connectedShown{false};  // the connected button set is on screen
    std::atomic<bool> m_progressMoved{false};   // a progress event set the bar off 0
    std::atomic<bool> m_startNoteUp{false};     // kTaskStartNote is still the last line
    std::string m_connectedName;                // written by OpenPort before the reader starts
    FirmwareImage m_image;
    ImageSentHook m_imageSent;
    CPortScan m_scan{[this](const std::string& text) { SetStatusText(text); }};
    PortScope m_autoScope = PortScope::All;
    std::function<bool(CReceiver&)> m_ephemerisSource;
    mutable std::mutex m_taskLock;
    std::condition_variable m_taskDone;
    bool m_transferring = false;  // guarded by m_taskLock, as is the next
    bool m_stopAsked = false;
};

// Thread procedure of the firmware update (Firmware D/L after the warning was confirmed).
void FirmwareTask(CwrenDlg* dlg);
// Thread procedures of AGPS, Status and ROM AGPS (app/agps_tasks.cpp).
void AgpsTask(CwrenDlg* dlg);
void StatusTask(CwrenDlg* dlg);
void RomAgpsTask(CwrenDlg* dlg);
// Thread procedure of Auto (app/auto_task.cpp).
void AutoTask(CwrenDlg* dlg);

}  // namespace wren

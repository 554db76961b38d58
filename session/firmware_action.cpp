// The firmware task: replaces the receiver's firmware with ./prom.bin, after the dialog's warning
// was answered.
#include <string>

#include "app/dialog.h"
#include "app/firmware_text.h"
#include "app/window_model.h"
#include "i18n/words.h"
#include "receiver/alive_check.h"
#include "session/aiding_actions.h"
#include "session/alive.h"
#include "session/messages.h"
#include "session/task.h"
#include "session/view.h"

namespace wren {

namespace {

Outcome Firmware(Session& s) {
    CwrenDlg& dlg = s.dlg;
    // Taken before the click, so an unchanged total after a failure shows that not one byte
    // arrived during the update.
    const uint64_t heardBefore = dlg.Port().BytesReceived();
    dlg.OnFirmwareClicked();
    if (!s.confirmed) {
        // A refused warning and a signal both leave it unconfirmed; only the signal is passed on
        // in the outcome, so the run can end as it.
        if (int sig = s.stopSignal.load()) {
            s.view.Error(Words("wren-cli: stopped by {}; nothing was sent to the receiver.",
                               SignalName(sig)));
            return {kExitFailed, sig};
        }
        s.view.Error(N_("wren-cli: cancelled; nothing was sent to the receiver."));
        return {kExitFailed, 0};
    }
    // The start error, the code and the loader's cause below are results of the task, so they are
    // read only after it has ended.
    dlg.WaitForTask();
    if (const int error = dlg.TaskStartError()) {
        s.view.Error(
            Words("wren-cli: {} Nothing was sent to the receiver.", TaskStartFailedText(error)));
        return {kExitFailed, 0};
    }
    const int code = dlg.LastFirmwareCode();
    if (code == kFirmwareDone) {
        // The done code alone isn't success: the receiver must also be heard again, or the run
        // fails.
        if (!CheckAlive(s, kAliveAfterFirmware, FixStartText(FixStart::FirmwareUpdate)))
            return {kExitFailed, 0};
        return {};
    }
    if (code == 0) {  // the task ended before it sent anything
        // A problem with the image is reported ahead of a stop signal, and then the outcome
        // carries no signal.
        const std::string problem = ImageProblem(dlg.ImageChecked());
        if (!problem.empty()) {
            s.view.Error(Words("wren-cli: {} Nothing was sent to the receiver.", problem));
            return {kExitFailed, 0};
        }
        const int sig = s.stopSignal.load();
        s.view.Error(sig ? Words("wren-cli: stopped by {}; nothing was sent to the receiver.",
                                 SignalName(sig))
                         : std::string(N_("wren-cli: stopped; nothing was sent to the receiver.")));
        return {kExitFailed, sig};
    }

    // From here a code was raised, so the texts no longer say that nothing was sent, and a stop
    // signal isn't passed on: the receiver may not be as it was.
    const CSerialPort& port = dlg.Port();
    const LoaderCause& cause = dlg.Receiver().LastLoaderCause();
    const bool gone = port.IsGone() || !port.IsOpen();
    // The account names the device gone when that is how the stage failed.
    if (gone && cause.fault != LinkFault::Gone && cause.fault != LinkFault::NotOpen) {
        // Printed only when the cause is some other fault; for Gone and NotOpen the account below
        // already names the device, and the user would read it twice.
        s.view.Error(Words("wren-cli: {}.", DeviceGoneText(dlg.ConnectedPortName())));
    } else if (!gone && port.BytesReceived() == heardBefore) {
        s.view.Error(NothingArrived(dlg.ConnectedPortName(), port, N_("no reply at all")));
    }
    const std::string account = FirmwareFailureText(cause, dlg.ConnectedPortName());
    if (account.empty()) {
        // Without an account for the cause, the last status line is the best hint left to give.
        const std::string status = s.model.Text(IDC_STATUS);
        s.view.Error(
            Words("wren-cli: the firmware update did not complete (last status: {}). "
                  "Check the connection and run it again before powering the receiver "
                  "off.",
                  status.empty() ? std::string(N_("none")) : status));
        return {kExitFailed, 0};
    }
    s.view.Error(Words("wren-cli: {}", account));
    return {kExitFailed, 0};
}

}  // namespace

Outcome FirmwareAction(Session& s) {
    return Firmware(s);
}

}  // namespace wren

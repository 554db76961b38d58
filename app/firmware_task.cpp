#include <string>

#include "app/dialog.h"
#include "app/firmware_text.h"
#include "app/image_problem.h"
#include "loader/firmware_image.h"
#include "receiver/rates.h"

namespace wren {

namespace {

constexpr int kLoaderBaud = 115200;       // the loader talks at this rate once it runs
constexpr int kDirectLoaderBaud = 38400;  // the receiver takes the SREC loader at this rate too

// What the window shows while a stage waits for the receiver, with the longest it may wait.
std::string WaitNote(const std::string& stage, int limitMs) {
    return stage + " waiting for the receiver to answer (at most " +
           std::to_string(limitMs / 1000) + " s)";
}

}  // namespace

void FirmwareTask(CwrenDlg* dlg) {
    CReceiver& receiver = dlg->Receiver();
    const int savedRate = dlg->Port().BaudRate();
    receiver.StopReader();
    dlg->HideAllButtons();
    dlg->Window().SetProgress(0);
    dlg->ResetFirmwareCode();
    receiver.ResetLoaderCause();

    // Only a usable image may put the receiver into its loader: an empty file would be flashed
    // as an image of nothing, and a directory, device or FIFO would hang or fail half-way. What
    // is sent is the file checked here, even if prom.bin is replaced meanwhile.
    FirmwareImage image = OpenFirmwareImage(kFirmwareImageName);
    const bool usable = image.check == ImageCheck::Usable;
    dlg->SetImageChecked(image.Verdict());
    // The sending starts from the file's beginning, wherever the hook leaves its offset.
    if (usable && dlg->ImageSent()) dlg->ImageSent()(image.fd.Get(), image.size);

    bool movedBack = false;
    if (!usable) {
        dlg->SetStatusText(kPromNotFoundStatus);
        dlg->SetStatusNote(PromNotFoundNote(dlg->ImageChecked()));
    } else if (dlg->BeginTransfer()) {
        const bool moved = savedRate != kLoaderBaud && savedRate != kDirectLoaderBaud;
        if (moved) {
            dlg->SetStatusNote(
                WaitNote("Switching to 115200 baud...", kCommandAttemptMs * kCommandAttempts));
            dlg->ChangeBaudRate(kLoaderBaud, kBaudChangeAttribute);
        }
        // The stage's own text comes once the loader has answered; until then, say it waits.
        dlg->SetStatusNote(WaitNote(FirmwareStatusText(kStartSrec), kReplyMs));
        if (receiver.DownloadSrecLoader()) {
            if (savedRate != kLoaderBaud) receiver.ReopenPort(kLoaderBaud);
            if (receiver.DownloadPreLoader()) receiver.DownloadFirmware(image);
        } else if (moved) {
            // The receiver refused the loader or never answered: it still runs its firmware, at
            // the rate it was moved to. Only a command takes it back to the user's rate, where
            // the next connect looks for it.
            dlg->ChangeBaudRate(savedRate, kBaudChangeAttribute);
            movedBack = true;
        }
        dlg->EndTransfer();
    }

    if (savedRate != kLoaderBaud && !movedBack) {
        receiver.ReopenPort(savedRate);
        dlg->SelectComboEntry(std::to_string(savedRate), IDC_BAUD);
    }
    dlg->ShowConnectedButtons();
    dlg->ResumeReader();
    // The stage's code alone ("Downloading Firmware Fail...") does not say whether anything was
    // written: the line ends on what failed, why, and what became of the receiver.
    const int code = dlg->LastFirmwareCode();
    if (code != 0 && code != kFirmwareDone) {
        const std::string text =
            FirmwareFailureLine(receiver.LastLoaderCause(), dlg->ConnectedPortName());
        if (!text.empty()) dlg->SetStatusNote(text);
    }
}

}  // namespace wren

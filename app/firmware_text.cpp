/*
 * Builds the messages for a failed firmware update from the LoaderCause that the loader stages
 * left behind. PhaseOf reduces the failed stage to how far the update got, and that phase picks
 * both the account of the receiver's state and the advice. LoaderCauseText words the cause itself,
 * and FirmwareFailureText joins the three. FirmwareFailureLine only capitalises that result, while
 * FirmwareGoneText uses nothing but the phase. No state is kept between calls.
 */
#include "app/firmware_text.h"

#include <cstring>

#include "app/dialog.h"
#include "app/open_error.h"
#include "i18n/words.h"
#include "loader/firmware_image.h"
#include "serial/com_ports.h"
#include "serial/frame.h"
#include "serial/serial_port.h"

namespace wren {

namespace {

// The caller's name wins; without one, the port number recorded in the cause still identifies the
// port.
std::string PortOf(const LoaderCause& c, const std::string& portName) {
    return portName.empty() ? ComName(c.port) : portName;
}

// Zero means no errno was recorded, so strerror is not asked: its text for 0 would read like
// success.
std::string Errno(int error) {
    return error != 0 ? std::string(std::strerror(error)) : std::string(N_("unknown error"));
}

// Gives a noun phrase that has to fit after "did not answer", "refused" and "during", so a new
// stage needs wording that reads well in all three.
std::string StageText(const LoaderCause& c) {
    const std::string n = std::to_string(c.index);
    switch (c.stage) {
        case LoaderStage::Request:
            return N_("the loader request");
        case LoaderStage::SrecLine:
            return c.count > 0 ? Words("line {} of {} of the loader", n, c.count)
                               : Words("line {} of the loader", n);
        case LoaderStage::PreLoaderSize:
            return N_("the pre-loader's size (its BINSIZE line)");
        case LoaderStage::PreLoaderBlock:
            return Words("block {} of the pre-loader", n);
        case LoaderStage::PreLoaderEnd:
            return N_("the end of the pre-loader (\"END\")");
        case LoaderStage::ImageFile:
            return N_("the image");
        case LoaderStage::ImageSize:
            return N_("the image's size (its BINSIZE line)");
        case LoaderStage::ImageBlock:
            return Words("block {} of the image", n);
        case LoaderStage::ImageEnd:
            return N_("the end of the image (\"END\")");
        case LoaderStage::None:
            break;
    }
    return N_("the update");
}

// A vanished device shows up in two ways: as a link lost in use, or as a failed open whose errno
// says there is no such device. Both get the same advice.
bool GoneFault(const LoaderCause& c) {
    return c.fault == LinkFault::Gone || (c.fault == LinkFault::NotOpen && NoSuchDevice(c.error));
}

// Why prom.bin itself could not be sent or read on.
std::string ImageFileText(const LoaderCause& c) {
    // Tested before the file check, since a read can fail part-way through a file that was found
    // usable when it was opened.
    if (c.unreadable) {
        return Words("prom.bin could not be read on at block {} ({})", c.index, Errno(c.error));
    }
    switch (c.file) {
        case FileCheck::Missing:
            return N_("there is no prom.bin to send");
        case FileCheck::Unreadable:
            return Words("prom.bin cannot be read ({})", Errno(c.error));
        case FileCheck::NotRegular:
            return N_("prom.bin is not a regular file (a folder, device or pipe)");
        case FileCheck::TooLarge:
            return Words("prom.bin is too large ({} bytes; the receiver takes at most {})", c.size,
                         kMaxImageSize);
        case FileCheck::Empty:
        case FileCheck::Usable:
            break;
    }
    // Reached when the check found no fault to report in the file, so the port is named as the
    // cause.
    return N_("the port is not open");
}

// The rate change before the loader request, when the receiver did not take it: the first thing
// that went wrong, and the likeliest sign of a wrong rate.
std::string RateChangeText(const RateChange& r, const std::string& port, int baud,
                           const std::string& then) {
    // The argument then is a verb phrase without a subject, such as "did not answer the loader
    // request within 20 s", and completes the sentence after "baud". A NACK is worded apart from
    // silence because it shows that the receiver was heard.
    if (r.result == Nack) {
        return Words(
            "the receiver on {} refused (NACK) the change from {} to {} baud, and at {} "
            "baud {}",
            port, r.from, r.to, baud, then);
    }
    return Words(
        "the receiver on {} did not acknowledge the change from {} to {} baud, and at {} "
        "baud {}",
        port, r.from, r.to, baud, then);
}

// What became of the receiver, in brief, first: a status line cut short still says it.
// The account: what became of the receiver, in brief, first (a status line cut short still says
// it), then the cause, what it means for the receiver and the advice.
std::string AccountText(FirmwarePhase phase, const LoaderCause& c, const std::string& cause,
                        const std::string& advice) {
    switch (phase) {
        case FirmwarePhase::BeforeLoader:
            return Words(
                "the firmware update did not start and nothing was written: {}. The "
                "receiver is untouched and runs its own firmware. {}",
                cause, advice);
        case FirmwarePhase::InLoader:
            return Words(
                "the firmware update did not complete, but the firmware was not written: "
                "{}. The receiver waits in its loader, at {} baud, until it is switched "
                "off or updated again. {}",
                cause, c.baud, advice);
        case FirmwarePhase::ImageBegun:
        case FirmwarePhase::None:
            break;
    }
    // The most cautious account, used once the image transfer has begun. FirmwareFailureText
    // returns before calling here for phase None.
    return Words(
        "the firmware update did not complete and the receiver may be without firmware: "
        "{}. {}",
        cause, advice);
}

std::string AdviceText(FirmwarePhase phase, const LoaderCause& c, const std::string& portName) {
    const bool gone = GoneFault(c);
    // Settled before the general cases, so the warning against powering off is not lost to the
    // plain advice to run the update again.
    if (phase == FirmwarePhase::ImageBegun) {
        return gone ? N_("Connect it again and run the update again.")
                    : N_("Run the update again before powering the receiver off.");
    }
    if (gone) return N_("Plug it in again and run the update again.");
    // Nothing heard at all: neither the loader request nor a rate change before it was answered.
    const bool silent =
        c.fault == LinkFault::NoReply && (c.rateChange.to == 0 || c.rateChange.result == Timeout);
    // A NACK to the rate change does not count as silence: the receiver answered, so port and rate
    // are not suspected and the plain advice below applies.
    if (phase == FirmwarePhase::BeforeLoader && silent) {
        // Asked at the user's rate: where the update moved from, else where it failed.
        const int rate = c.rateChange.to != 0 ? c.rateChange.from : c.baud;
        // If a change from 9600 to 115200 baud timed out, the rate named here is 9600; with no
        // change attempted (to is 0), it is the rate of the failed request.
        return Words(
            "The likely cause is a wrong port or rate: check that the receiver is "
            "switched on, plugged into {} and talks at {} baud.",
            PortOf(c, portName), rate);
    }
    return N_("Run the update again.");
}

}  // namespace

// ImageFile still counts as InLoader because the image's size line has not been sent; from
// ImageSize on, the firmware is treated as possibly gone. A new stage must be added here, or it
// falls through to None and FirmwareFailureText returns nothing for it.
FirmwarePhase PhaseOf(const LoaderCause& cause) {
    switch (cause.stage) {
        case LoaderStage::None:
            return FirmwarePhase::None;
        case LoaderStage::Request:
            return FirmwarePhase::BeforeLoader;
        case LoaderStage::SrecLine:
        case LoaderStage::PreLoaderSize:
        case LoaderStage::PreLoaderBlock:
        case LoaderStage::PreLoaderEnd:
        case LoaderStage::ImageFile:
            return FirmwarePhase::InLoader;
        case LoaderStage::ImageSize:
        case LoaderStage::ImageBlock:
        case LoaderStage::ImageEnd:
            return FirmwarePhase::ImageBegun;
    }
    return FirmwarePhase::None;
}

// Faults of the file or the port return a finished clause at once. NoReply and ErrorReply leave
// only a verb phrase in text, and the code after the switch gives it its subject: the receiver,
// its port and the rate.
std::string LoaderCauseText(const LoaderCause& c, const std::string& portName) {
    if (c.stage == LoaderStage::None) return {};
    // The unreadable flag counts at any stage, so a read error during ImageBlock is blamed on the
    // file and not on the receiver.
    if (c.stage == LoaderStage::ImageFile || c.unreadable) return ImageFileText(c);
    const std::string port = PortOf(c, portName);
    std::string text;
    switch (c.fault) {
        case LinkFault::None:
            // Only a malformed loader image built into wren stops the request unsent.
            return N_("the loader image built into wren is malformed; nothing was sent");
        case LinkFault::NotOpen:
            // A missing device is tested first so that it reads the same as LinkFault::Gone. Of
            // the rest, an error of 0 leaves no reason to quote.
            if (NoSuchDevice(c.error))
                return Words("{} during {}", DeviceGoneText(port), StageText(c));
            if (c.error == 0) return Words("{} is not open", port);
            return Words("{} could not be opened again at {} baud ({})", port, c.baud,
                         Errno(c.error));
        case LinkFault::Gone:
            return Words("{} during {}", DeviceGoneText(port), StageText(c));
        case LinkFault::NoReply:
            // Integer division drops any part of a second: 20500 ms would read as 20 s.
            text = Words("did not answer {} within {} s", StageText(c), kReplyMs / 1000);
            break;
        case LinkFault::ErrorReply:
            text = Words("refused {}", StageText(c));
            break;
    }
    const RateChange& r = c.rateChange;
    // Only a rate change that was attempted (to is not 0) and was refused or timed out is
    // mentioned, and only for the request that followed it. Otherwise the plain wording is used.
    if (c.stage == LoaderStage::Request && r.to != 0 && (r.result == Nack || r.result == Timeout)) {
        text = RateChangeText(r, port, c.baud, text);
    } else {
        text = Words("the receiver on {} at {} baud {}", PortOf(c, portName), c.baud, text);
    }
    const bool preLoader = c.stage == LoaderStage::PreLoaderSize ||
                           c.stage == LoaderStage::PreLoaderBlock ||
                           c.stage == LoaderStage::PreLoaderEnd;
    // For the pre-loader stages count holds attempts, not the total of lines it holds for
    // SrecLine. A count of 3 adds "the last of 3 attempts"; 1 adds nothing.
    if (preLoader && c.count > 1) text = Words("{}, the last of {} attempts", text, c.count);
    return text;
}

// The phase is worked out once and passed to both the account and the advice, so the two cannot
// disagree about the receiver's state.
std::string FirmwareFailureText(const LoaderCause& c, const std::string& portName) {
    const FirmwarePhase phase = PhaseOf(c);
    if (phase == FirmwarePhase::None) return {};
    return AccountText(phase, c, LoaderCauseText(c, portName), AdviceText(phase, c, portName));
}

std::string FirmwareFailureLine(const LoaderCause& cause, const std::string& portName) {
    std::string text = FirmwareFailureText(cause, portName);
    // In ASCII the capitals lie 32 below the small letters: 't' (116) becomes 'T' (84). A first
    // byte outside a to z is left alone, so other text passes unchanged.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 32);
    return text;
}

// Uses portName as given, without the fallback to the port number that PortOf has, so the caller
// must pass a name.
std::string FirmwareGoneText(const LoaderCause& cause, const std::string& portName) {
    const std::string again = " Plug it in, connect and press Firmware D/L again.";
    switch (PhaseOf(cause)) {
        case FirmwarePhase::BeforeLoader:
            return portName +
                   " is gone; the firmware update did not start and nothing was written." + again;
        case FirmwarePhase::InLoader:
            return portName +
                   " is gone; the firmware update did not complete, but the firmware was not "
                   "written." +
                   again;
        // Neither phase can promise that the firmware was left unwritten, so the line below says
        // only that the update did not complete.
        case FirmwarePhase::ImageBegun:
        case FirmwarePhase::None:
            break;
    }
    return portName + " is gone; the firmware update did not complete." + again;
}

}  // namespace wren

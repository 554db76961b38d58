#include "app/firmware_text.h"

#include <cstring>

#include "app/dialog.h"
#include "app/open_error.h"
#include "loader/firmware_image.h"
#include "serial/com_ports.h"
#include "serial/frame.h"
#include "serial/serial_port.h"

namespace wren {

namespace {

std::string PortOf(const LoaderCause& c, const std::string& portName) {
    return portName.empty() ? ComName(c.port) : portName;
}

std::string ReceiverAt(const LoaderCause& c, const std::string& portName) {
    return "the receiver on " + PortOf(c, portName) + " at " + std::to_string(c.baud) + " baud";
}

std::string Errno(int error) {
    return error != 0 ? std::string(std::strerror(error)) : std::string("unknown error");
}

std::string StageText(const LoaderCause& c) {
    const std::string n = std::to_string(c.index);
    switch (c.stage) {
        case LoaderStage::Request:
            return "the loader request";
        case LoaderStage::SrecLine:
            return "line " + n + (c.count > 0 ? " of " + std::to_string(c.count) : "") +
                   " of the loader";
        case LoaderStage::PreLoaderSize:
            return "the pre-loader's size (its BINSIZE line)";
        case LoaderStage::PreLoaderBlock:
            return "block " + n + " of the pre-loader";
        case LoaderStage::PreLoaderEnd:
            return "the end of the pre-loader (\"END\")";
        case LoaderStage::ImageFile:
            return "the image";
        case LoaderStage::ImageSize:
            return "the image's size (its BINSIZE line)";
        case LoaderStage::ImageBlock:
            return "block " + n + " of the image";
        case LoaderStage::ImageEnd:
            return "the end of the image (\"END\")";
        case LoaderStage::None:
            break;
    }
    return "the update";
}

bool GoneFault(const LoaderCause& c) {
    return c.fault == LinkFault::Gone || (c.fault == LinkFault::NotOpen && NoSuchDevice(c.error));
}

// Why prom.bin itself could not be sent or read on.
std::string ImageFileText(const LoaderCause& c) {
    if (c.unreadable) {
        return "prom.bin could not be read on at block " + std::to_string(c.index) + " (" +
               Errno(c.error) + ")";
    }
    switch (c.file) {
        case FileCheck::Missing:
            return "there is no prom.bin to send";
        case FileCheck::Unreadable:
            return "prom.bin cannot be read (" + Errno(c.error) + ")";
        case FileCheck::NotRegular:
            return "prom.bin is not a regular file (a folder, device or pipe)";
        case FileCheck::TooLarge:
            return "prom.bin is too large (" + std::to_string(c.size) +
                   " bytes; the receiver takes at most " + std::to_string(kMaxImageSize) + ")";
        case FileCheck::Empty:
        case FileCheck::Usable:
            break;
    }
    return "the port is not open";
}

// The rate change before the loader request, when the receiver did not take it: the first thing
// that went wrong, and the likeliest sign of a wrong rate.
std::string RateChangeText(const RateChange& r) {
    const std::string change =
        " the change from " + std::to_string(r.from) + " to " + std::to_string(r.to) + " baud";
    return r.result == Nack ? " refused (NACK)" + change : " did not acknowledge" + change;
}

// What became of the receiver, in brief, first: a status line cut short still says it.
std::string HeadText(FirmwarePhase phase) {
    switch (phase) {
        case FirmwarePhase::BeforeLoader:
            return "the firmware update did not start and nothing was written";
        case FirmwarePhase::InLoader:
            return "the firmware update did not complete, but the firmware was not written";
        case FirmwarePhase::ImageBegun:
        case FirmwarePhase::None:
            break;
    }
    return "the firmware update did not complete and the receiver may be without firmware";
}

std::string ConsequenceText(FirmwarePhase phase, const LoaderCause& c) {
    switch (phase) {
        case FirmwarePhase::BeforeLoader:
            return " The receiver is untouched and runs its own firmware.";
        case FirmwarePhase::InLoader:
            return " The receiver waits in its loader, at " + std::to_string(c.baud) +
                   " baud, until it is switched off or updated again.";
        case FirmwarePhase::ImageBegun:
        case FirmwarePhase::None:
            break;
    }
    return {};
}

std::string AdviceText(FirmwarePhase phase, const LoaderCause& c, const std::string& portName) {
    const bool gone = GoneFault(c);
    if (phase == FirmwarePhase::ImageBegun) {
        return gone ? "Connect it again and run the update again."
                    : "Run the update again before powering the receiver off.";
    }
    if (gone) return "Plug it in again and run the update again.";
    // Nothing heard at all: neither the loader request nor a rate change before it was answered.
    const bool silent =
        c.fault == LinkFault::NoReply && (c.rateChange.to == 0 || c.rateChange.result == Timeout);
    if (phase == FirmwarePhase::BeforeLoader && silent) {
        // Asked at the user's rate: where the update moved from, else where it failed.
        const int rate = c.rateChange.to != 0 ? c.rateChange.from : c.baud;
        return "The likely cause is a wrong port or rate: check that the receiver is switched "
               "on, plugged into " +
               PortOf(c, portName) + " and talks at " + std::to_string(rate) + " baud.";
    }
    return "Run the update again.";
}

}  // namespace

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

std::string LoaderCauseText(const LoaderCause& c, const std::string& portName) {
    if (c.stage == LoaderStage::None) return {};
    if (c.stage == LoaderStage::ImageFile || c.unreadable) return ImageFileText(c);
    const std::string port = PortOf(c, portName);
    std::string text;
    switch (c.fault) {
        case LinkFault::None:
            // Only a malformed loader image built into wren stops the request unsent.
            return "the loader image built into wren is malformed; nothing was sent";
        case LinkFault::NotOpen:
            if (NoSuchDevice(c.error)) return DeviceGoneText(port) + " during " + StageText(c);
            if (c.error == 0) return port + " is not open";
            return port + " could not be opened again at " + std::to_string(c.baud) + " baud (" +
                   Errno(c.error) + ")";
        case LinkFault::Gone:
            return DeviceGoneText(port) + " during " + StageText(c);
        case LinkFault::NoReply:
            text = "did not answer " + StageText(c) + " within " + std::to_string(kReplyMs / 1000) +
                   " s";
            break;
        case LinkFault::ErrorReply:
            text = "refused " + StageText(c);
            break;
    }
    const RateChange& r = c.rateChange;
    if (c.stage == LoaderStage::Request && r.to != 0 && (r.result == Nack || r.result == Timeout)) {
        text = "the receiver on " + port + RateChangeText(r) + ", and at " +
               std::to_string(c.baud) + " baud " + text;
    } else {
        text = ReceiverAt(c, portName) + " " + text;
    }
    const bool preLoader = c.stage == LoaderStage::PreLoaderSize ||
                           c.stage == LoaderStage::PreLoaderBlock ||
                           c.stage == LoaderStage::PreLoaderEnd;
    if (preLoader && c.count > 1) text += ", the last of " + std::to_string(c.count) + " attempts";
    return text;
}

std::string FirmwareFailureText(const LoaderCause& c, const std::string& portName) {
    const FirmwarePhase phase = PhaseOf(c);
    if (phase == FirmwarePhase::None) return {};
    return HeadText(phase) + ": " + LoaderCauseText(c, portName) + "." + ConsequenceText(phase, c) +
           " " + AdviceText(phase, c, portName);
}

std::string FirmwareFailureLine(const LoaderCause& cause, const std::string& portName) {
    std::string text = FirmwareFailureText(cause, portName);
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 32);
    return text;
}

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
        case FirmwarePhase::ImageBegun:
        case FirmwarePhase::None:
            break;
    }
    return portName + " is gone; the firmware update did not complete." + again;
}

}  // namespace wren

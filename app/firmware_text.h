#pragma once
// The words for a firmware update that failed, from the facts the loader stages keep
// (LoaderCause): what failed and why, and what became of the receiver. That differs most of all:
// before the loader took over nothing was written and the receiver runs its own firmware; once
// the image transfer has begun the receiver may be without firmware. Toolkit-neutral: wren-cli
// prints these texts and the window ends its status line on them.
//
// Threads: pure functions of what they are given; read the receiver's cause on the task thread or
// once the task has ended.
#include <string>

#include "loader/loader_cause.h"

namespace wren {

enum class FirmwarePhase {
    None,          // no stage recorded a failure
    BeforeLoader,  // the receiver never took the loader: nothing was written
    InLoader,      // it runs the loader, but nothing of the image was sent
    ImageBegun,    // the image transfer had begun: its firmware may be gone
};

FirmwarePhase PhaseOf(const LoaderCause& cause);

// What failed and why, as a clause: "the receiver on COM7 (/dev/ttyUSB0) at 115200 baud did not
// answer the loader request within 20 s". portName names the port ("COM7 (/dev/ttyUSB0)"); empty:
// "COMn". Empty when the cause records no failure.
std::string LoaderCauseText(const LoaderCause& cause, const std::string& portName);

// The whole account of a failed update (the receiver's LastLoaderCause), from a lower-case start:
// first what became of the receiver, then what failed and why, and what to do ("the firmware
// update did not start and nothing was written: the receiver on ... did not answer the loader
// request within 20 s. ..."). Empty when no failure is recorded.
std::string FirmwareFailureText(const LoaderCause& cause, const std::string& portName);

// The same as the window's status line ends on it: a sentence.
std::string FirmwareFailureLine(const LoaderCause& cause, const std::string& portName);

// The window's line when the port went away during an update: that it is gone, whether anything
// was written, and to press Firmware D/L again.
std::string FirmwareGoneText(const LoaderCause& cause, const std::string& portName);

}  // namespace wren

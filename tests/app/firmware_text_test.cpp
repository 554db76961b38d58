// The words of a failed firmware update for causes that are slow or awkward to bring about on a
// line (a refused rate change costs the loader request's 20 s; a port taken during the update):
// each names what failed, and says whether anything was written.
#include "app/firmware_text.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "serial/frame.h"

namespace wren {
namespace {

// Checks the sentences shown for a failed firmware update against a table of causes. Each case
// describes one failure as a LoaderCause, and the loop puts that same cause through PhaseOf and
// FirmwareFailureText, so the phase and the wording are checked separately. The phase decides how
// the text opens: not started, not written, or possibly without firmware. The rest of the text
// comes from the cause's details and the port name given by the caller.
TEST(FirmwareText, EachCauseSaysWhatFailedAndWhatBecameOfTheReceiver) {
    const std::string port = "COM7 (/dev/ttyUSB0)";
    // Shared by the three BeforeLoader cases, which must all say that nothing was written and that
    // the old firmware still runs.
    const std::string notStarted = "the firmware update did not start and nothing was written: ";
    const std::string untouched = " The receiver is untouched and runs its own firmware.";
    struct Case {
        const char* legend;
        LoaderCause cause;
        FirmwarePhase phase;
        std::string text;
    };
    // Members left out of a cause keep their defaults, and those given must stand in the order
    // LoaderCause declares them. A block index is printed as it is, so index 2 reads "block 2".
    // The error number becomes the system's own words: EBUSY gives "Device or resource busy". The
    // unreadable prom.bin sets no fault, because the file failed there and not the link.
    const Case cases[] = {
        {"the rate change refused, then no answer at the new rate",
         {.fault = LinkFault::NoReply,
          .stage = LoaderStage::Request,
          .rateChange = {.from = 9600, .to = 115200, .result = Nack},
          .port = 7,
          .baud = 115200},
         FirmwarePhase::BeforeLoader,
         notStarted + "the receiver on " + port +
             " refused (NACK) the change from 9600 to 115200 baud, and at 115200 baud did not "
             "answer the loader request within 20 s." +
             untouched + " Run the update again."},
        {"no answer at 38400, where no rate change is needed",
         {.fault = LinkFault::NoReply, .stage = LoaderStage::Request, .port = 7, .baud = 38400},
         FirmwarePhase::BeforeLoader,
         notStarted + "the receiver on " + port +
             " at 38400 baud did not answer the loader request within 20 s." + untouched +
             " The likely cause is a wrong port or rate: check that the receiver is switched on, "
             "plugged into " +
             port + " and talks at 38400 baud."},
        {"the port taken by another program at the rate change",
         {.fault = LinkFault::NotOpen,
          .stage = LoaderStage::Request,
          .error = EBUSY,
          .port = 7,
          .baud = 115200},
         FirmwarePhase::BeforeLoader,
         notStarted + port +
             " could not be opened again at 115200 baud (Device or resource busy)." + untouched +
             " Run the update again."},
        {"gone during the pre-loader",
         {.fault = LinkFault::Gone,
          .stage = LoaderStage::PreLoaderBlock,
          .index = 2,
          .count = 1,
          .port = 7,
          .baud = 115200},
         FirmwarePhase::InLoader,
         "the firmware update did not complete, but the firmware was not written: " + port +
             " is gone: the receiver was unplugged or switched off during block 2 of the "
             "pre-loader. The receiver waits in its loader, at 115200 baud, until it is switched "
             "off or updated again. Plug it in again and run the update again."},
        {"prom.bin unreadable half-way",
         {.stage = LoaderStage::ImageBlock,
          .index = 3,
          .unreadable = true,
          .error = EIO,
          .port = 7,
          .baud = 115200},
         FirmwarePhase::ImageBegun,
         "the firmware update did not complete and the receiver may be without firmware: "
         "prom.bin could not be read on at block 3 (Input/output error). Run the update again "
         "before powering the receiver off."},
        {"no END after the image",
         {.fault = LinkFault::NoReply, .stage = LoaderStage::ImageEnd, .port = 7, .baud = 115200},
         FirmwarePhase::ImageBegun,
         "the firmware update did not complete and the receiver may be without firmware: the "
         "receiver on " +
             port +
             " at 115200 baud did not answer the end of the image (\"END\") within 20 s. Run the "
             "update again before powering the receiver off."},
    };
    for (const Case& c : cases) {
        // The legend goes into the failure message, as the loop alone would not show which case
        // failed. EXPECT lets the remaining cases run after a mismatch.
        SCOPED_TRACE(c.legend);
        EXPECT_EQ(PhaseOf(c.cause), c.phase);
        EXPECT_EQ(FirmwareFailureText(c.cause, port), c.text);
    }
    // A cause with nothing set gives an empty text, not an opening without a reason.
    EXPECT_EQ(FirmwareFailureText(LoaderCause{}, port), "");
}

}  // namespace
}  // namespace wren

/*
 * Gathers constants from the loader, port, scan and aiding code into one JSON object and returns
 * it as indented text ending in a newline. Values are read from the headers, the embedded images
 * or the build's definitions, so a change there shows up here without an edit.
 */
#include "sim/constants.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "aiding/ephemeris.h"
#include "aiding/frames.h"
#include "loader/transfer.h"
#include "receiver/status_codes.h"
#include "receiver_ops/receiver.h"
#include "resources/loader_images.h"
#include "scan/port_scan.h"
#include "serial/frame.h"
#include "serial/serial_port.h"
#include "sim/ephemeris_file.h"
#include "sim/line.h"

namespace wren::sim {

std::string ProtocolConstantsJson() {
    const EmbeddedImage srec = SrecLoaderImage();
    const auto count = [&](char c) {
        // Counts a byte over the whole embedded image, so the line and CR figures follow from the
        // image itself.
        return std::count(srec.data, srec.data + srec.size, static_cast<uint8_t>(c));
    };
    // The key names are what readers look values up by, so renaming one breaks them. The doubled
    // braces around a single pair matter: with one pair of braces the library would build a
    // two-element array instead of an object.
    const nlohmann::json constants = {
        {"bits_per_byte", kBitsPerByte},
        {"block_bytes", kBlockSize},
        {"srec_settle_ms", kSrecSettleMs},
        {"firmware_settle_ms", kFirmwareSettleMs},
        {"fast_line_pause_ms", kFastLinePauseMs},
        {"fast_line_baud", kFastLineBaud},
        {"reopen_settle_ms", kReopenSettleMs},
        {"command_attempt_ms", kCommandAttemptMs},
        {"probe_ms", kProbeMs},
        {"reply_ms", kReplyMs},
        {"scan_workers", kScanWorkers},
        {"probe_rates", kProbeRates},
        {"frame_overhead", kFrameOverhead},
        {"status_query_payload", kStatusQueryBytes},
        {"ephemeris_record_bytes", kEphemerisRecordBytes},
        {"ephgen_satellites", EphemerisFileSpec{}.satellites.size()},
        // Two figures of the ephemeris upload that live in its source file; CMake takes them
        // from there.
        {"upload_pause_ms", WREN_UPLOAD_PAUSE_MS},
        {"checksumb_bytes", WREN_CHECKSUMB_BYTES},
        {"srec_loader", {{"bytes", srec.size}, {"lines", count('\n')}, {"crs", count('\r')}}},
        {"preloader_bytes", PreLoaderImage().size},
        // The status codes a script judges a run by in wren-cli --json's status events.
        {"status_codes", {{"set_ephemeris_done", kSetEphemerisDone}}},
    };
    return constants.dump(2) + "\n";
}

}  // namespace wren::sim

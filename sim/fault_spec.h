#pragma once
// The text forms of faults on wren-sim's command line.
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/simulator.h"

namespace wren::sim {

// A message ID in decimal or with a 0x prefix in hex, 0..255.
bool ParseMessageId(std::string_view text, uint8_t* id);

// "STAGE:N" with STAGE one of download, binsize, blockK (K from 1) or end, and N the number of
// the "ErrorN" reply, 1..6. Fills stage, block and error; the rest of fault is left as it was.
bool ParseLoaderError(std::string_view text, LoaderFault* fault);

// pre, fw or both.
bool ParseTransfer(std::string_view text, Transfer* transfer);

// The general switch's form: KIND@STAGE:K (the K-th item of the stage), KIND@STAGE (every one)
// or KIND@K (the K-th item the host sends, whatever it is). KIND is vanish, nack, silence,
// garbage, slow or rate; STAGE a name of kStageNames or a message ID written 0xNN.
bool ParseStageFault(std::string_view text, StageFault* fault);
// The text ParseStageFault reads back.
std::string FormatStageFault(const StageFault& fault);

struct StageName {
    std::string_view name;
    FaultStage stage;
    std::string_view meaning;
};
inline constexpr StageName kStageNames[] = {
    {"frame", FaultStage::Frame, "a binary frame of any message ID"},
    {"download", FaultStage::Download, "\"$LOADER DOWNLOAD\""},
    {"srec", FaultStage::Srec, "an S-record line (rate: the last one, which moves to 115200)"},
    {"binsize", FaultStage::BinSize, "a loader BINSIZE line: 1 the pre-loader's, 2 the image's"},
    {"block", FaultStage::Block, "a loader block as heard, both transfers, repeats counted"},
    {"end", FaultStage::End, "the \"END\" of a loader transfer: 1 the pre-loader's, 2 the image's"},
    {"eph-header", FaultStage::EphHeader, "the ephemeris upload's header line"},
    {"eph-block", FaultStage::EphBlock, "an ephemeris block"},
    {"eph-end", FaultStage::EphEnd, "the \"END\" of the ephemeris upload"},
    {"nmea", FaultStage::Nmea, "a second of NMEA sentences (vanish, silence, garbage)"},
};

}  // namespace wren::sim

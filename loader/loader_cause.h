#pragma once
// Why a firmware update failed, kept beside the status code it raised: 85 ("Downloading Firmware
// Fail...") stands for a loader request never answered as well as a block refused half-way
// through the image, and those leave the receiver in very different states. The loader stages
// record where and how they failed; the front ends put it into words. Facts only, never sentences.
#include "files/local_file.h"
#include "receiver/link_fault.h"
#include "receiver/rates.h"

namespace wren {

// Where an update failed, in the order the update meets them. Up to the loader request the
// receiver runs its own firmware; from the S-record lines it runs the loader; from ImageSize on
// its firmware is being replaced.
enum class LoaderStage {
    None,
    Request,         // "$LOADER DOWNLOAD"
    SrecLine,        // an S-record line of the loader (index: the line, from 1)
    PreLoaderSize,   // the pre-loader's BINSIZE line
    PreLoaderBlock,  // a pre-loader block (index, from 1)
    PreLoaderEnd,    // the pre-loader's "END"
    ImageFile,       // prom.bin could not be sent at all (file, error)
    ImageSize,       // the image's BINSIZE line
    ImageBlock,      // an image block (index, from 1)
    ImageEnd,        // the image's "END"
};

struct LoaderCause {
    LinkFault fault = LinkFault::None;
    LoaderStage stage = LoaderStage::None;
    int index = 0;                       // the line or block, from 1
    int count = 0;                       // SrecLine: lines in the loader; PreLoader*: attempts made
    bool unreadable = false;             // ImageBlock: prom.bin could not be read on (error)
    FileCheck file = FileCheck::Usable;  // ImageFile: why prom.bin could not be sent
    int error = 0;                       // errno: of the reopen (NotOpen) or of the read
    long long size = 0;                  // ImageFile: prom.bin's size
    RateChange rateChange{};             // Request: the change made just before it
    int port = 0;                        // COM number and rate of the link when it failed
    int baud = 0;
};

}  // namespace wren

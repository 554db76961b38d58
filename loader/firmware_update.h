#pragma once
// CFirmwareUpdate: replaces the receiver's firmware over its link in three stages, each of its
// own file: the S-record loader (srec_loader.cpp), the pre-loader (pre_loader.cpp) and the image
// (firmware.cpp). Each stage raises its status codes through the link's BinaryMsgEvent and its
// progress through ProgressEvent, and keeps where and how it failed.
//
// Threads: the stages run on a task thread with the link's reader stopped. LastCause is written
// there before a failure's code is raised: read it there, or once the task has ended.
#include "files/local_file.h"
#include "loader/loader_cause.h"

namespace wren {

class CReceiverLink;

class CFirmwareUpdate {
public:
    explicit CFirmwareUpdate(CReceiverLink& link) : m_link(link) {}
    CFirmwareUpdate(const CFirmwareUpdate&) = delete;
    CFirmwareUpdate& operator=(const CFirmwareUpdate&) = delete;

    bool DownloadSrecLoader();
    bool DownloadPreLoader();
    bool DownloadFirmware(const char* path);
    // The same from an image its caller opened and checked (OpenFirmwareImage): the size the
    // check found and the bytes sent come from that one file, whatever the name stands for by
    // now. It reads the descriptor from its start.
    bool DownloadFirmware(LocalFile& image);

    // Where and how the last stage that failed did so (stage None when none failed since
    // ResetCause). A failed loader request also holds the rate change made before it.
    const LoaderCause& LastCause() const { return m_cause; }
    // Forgets the last update's cause and the link's last rate change: called as an update
    // begins, so that a rate change of an earlier task is not taken for this update's.
    void ResetCause();

private:
    // Records the cause (with the link's port and rate), raises code (none when 0), returns false.
    bool Fail(int code, LoaderCause cause);

    CReceiverLink& m_link;
    LoaderCause m_cause;
};

}  // namespace wren

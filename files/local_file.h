#pragma once
// A local file wren reads (prom.bin, FTP.ini here and in the system folder, the ephemeris file),
// opened without blocking and checked before a byte of it is used: a readable regular file of at
// most a given size. A FIFO, a device or a link to one must not hold the caller in open() or
// read(), and a file of any size must not be taken in whole. One check for all of them, so each
// caller only chooses its bound and what it does with the verdict.
//
// Threads: no shared state; any thread.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/unique_fd.h"

namespace wren {

enum class FileCheck {
    Usable,
    Missing,     // no such file
    Unreadable,  // it exists but cannot be opened or read (error says why)
    NotRegular,  // a directory, device, FIFO or socket
    Empty,
    TooLarge,  // over the caller's bound
};

struct LocalFile {
    FileCheck check = FileCheck::Missing;
    int error = 0;       // errno for Missing and Unreadable
    long long size = 0;  // for a regular file
    dev_t device = 0;    // which file it is, for a regular file
    ino_t inode = 0;
    UniqueFd fd;  // open for reading, at offset 0, when Usable or Empty

    // What the check found, without the descriptor: for whoever reports on the file while its
    // opener goes on reading it.
    LocalFile Verdict() const { return {check, error, size, device, inode, UniqueFd()}; }
};

// Opens path without blocking and judges what was opened, not what the name pointed to a moment
// earlier. Usable: 1 to maxSize bytes, and the first of them could be read.
LocalFile OpenLocalFile(const char* path, long long maxSize);

// Reads up to len bytes from fd at its offset; fewer only at the end of the file (errno then 0)
// or on an error (errno then says which).
size_t ReadFully(int fd, void* buf, size_t len);

// The whole of a Usable or Empty file, read from its start: false (Unreadable, with the error)
// when a read fails or the file has grown past maxSize since it was opened.
bool ReadLocalFile(LocalFile& file, long long maxSize, std::string* bytes);

// Whether a path names the file of file (same device and inode), following links.
bool IsSameFile(const char* path, dev_t device, ino_t inode);

}  // namespace wren

#include "files/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wren {

LocalFile OpenLocalFile(const char* path, long long maxSize) {
    LocalFile file;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        file.error = errno;
        file.check = file.error == ENOENT ? FileCheck::Missing : FileCheck::Unreadable;
        return file;
    }
    file.fd.Reset(fd);
    struct stat st {};
    if (::fstat(file.fd.Get(), &st) != 0) {
        file.error = errno;
        file.check = FileCheck::Unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        file.check = FileCheck::NotRegular;
    } else {
        file.size = static_cast<long long>(st.st_size);
        file.device = st.st_dev;
        file.inode = st.st_ino;
        if (file.size == 0) {
            file.check = FileCheck::Empty;
            return file;  // the descriptor stays: a transfer of 0 bytes is still a transfer
        }
        if (file.size > maxSize) {
            file.check = FileCheck::TooLarge;
        } else {
            // Opening proves the permission, not that the bytes can be had (a failing disk, a
            // network share that went away).
            uint8_t first;
            const ssize_t n = ::pread(file.fd.Get(), &first, 1, 0);
            if (n == 1) {
                file.check = FileCheck::Usable;
                return file;
            }
            file.error = n < 0 ? errno : EIO;
            file.check = FileCheck::Unreadable;
        }
    }
    file.fd.Reset();
    return file;
}

size_t ReadFully(int fd, void* buf, size_t len) {
    auto* at = static_cast<uint8_t*>(buf);
    size_t got = 0;
    while (got < len) {
        const ssize_t n = ::read(fd, at + got, len - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0) {
            errno = 0;  // the end of the file, not an error
            break;
        } else if (errno != EINTR) {
            break;
        }
    }
    return got;
}

bool ReadLocalFile(LocalFile& file, long long maxSize, std::string* bytes) {
    bytes->clear();
    if (!file.fd.Valid() || ::lseek(file.fd.Get(), 0, SEEK_SET) != 0) {
        file.error = file.fd.Valid() ? errno : EBADF;
        file.check = FileCheck::Unreadable;
        return false;
    }
    char chunk[65536];
    for (;;) {
        errno = 0;
        const size_t got = ReadFully(file.fd.Get(), chunk, sizeof chunk);
        if (got < sizeof chunk && errno != 0) {
            file.error = errno;
            file.check = FileCheck::Unreadable;
            bytes->clear();
            return false;
        }
        // The file may have grown since it was opened: the bound holds for what is read.
        if (static_cast<long long>(bytes->size() + got) > maxSize) {
            file.check = FileCheck::TooLarge;
            bytes->clear();
            return false;
        }
        bytes->append(chunk, got);
        if (got < sizeof chunk) return true;
    }
}

bool IsSameFile(const char* path, dev_t device, ino_t inode) {
    struct stat st {};
    return ::stat(path, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

}  // namespace wren

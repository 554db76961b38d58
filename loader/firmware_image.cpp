#include "loader/firmware_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wren {

FirmwareImage OpenFirmwareImage(const char* path) {
    FirmwareImage image;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        image.error = errno;
        image.check = image.error == ENOENT ? ImageCheck::Missing : ImageCheck::Unreadable;
        return image;
    }
    image.fd.Reset(fd);
    struct stat st {};
    if (::fstat(image.fd.Get(), &st) != 0) {
        image.error = errno;
        image.check = ImageCheck::Unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        image.check = ImageCheck::NotRegular;
    } else {
        image.size = static_cast<long long>(st.st_size);
        if (image.size == 0) {
            image.check = ImageCheck::Empty;
            return image;  // the descriptor stays: a transfer of 0 bytes is still a transfer
        }
        if (image.size > kMaxImageSize) {
            image.check = ImageCheck::TooLarge;
        } else {
            // Opening proves the permission, not that the bytes can be had (a failing disk, a
            // network share that went away).
            uint8_t first;
            const ssize_t n = ::pread(image.fd.Get(), &first, 1, 0);
            if (n == 1) {
                image.check = ImageCheck::Usable;
                return image;
            }
            image.error = n < 0 ? errno : EIO;
            image.check = ImageCheck::Unreadable;
        }
    }
    image.fd.Reset();
    return image;
}

}  // namespace wren

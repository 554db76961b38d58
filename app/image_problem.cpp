#include "app/image_problem.h"

#include <cctype>
#include <cstring>

#include "app/file_text.h"

namespace wren {

std::string ImageProblem(const FirmwareImage& image) {
    switch (image.check) {
        case ImageCheck::Usable:
            return {};
        case ImageCheck::Missing:
            return "there is no prom.bin in " + WorkingFolder() + ". Put the firmware image there.";
        case ImageCheck::Unreadable:
            return "prom.bin cannot be read (" + std::string(std::strerror(image.error)) +
                   "). Check that it is a file you may read.";
        case ImageCheck::NotRegular:
            return "prom.bin is not a regular file (a folder, device or pipe). Put the firmware "
                   "image file there.";
        case ImageCheck::Empty:
            return "prom.bin is empty. Copy the firmware image there again.";
        case ImageCheck::TooLarge:
            return "prom.bin is too large (" + std::to_string(image.size) +
                   " bytes; the receiver takes at most " + std::to_string(kMaxImageSize) +
                   "). Check that it is the firmware image.";
    }
    return {};
}

std::string PromNotFoundNote(const FirmwareImage& image) {
    if (image.check == ImageCheck::Missing) {
        // Started from the desktop menu, the current folder is rarely where a person thinks.
        return "prom.bin not found in " + WorkingFolder() +
               ". Put the firmware image there and press Firmware D/L again.";
    }
    std::string text = ImageProblem(image);
    if (!text.empty()) text += " (in " + WorkingFolder() + ")";
    return text;
}

}  // namespace wren

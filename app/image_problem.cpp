/*
 * Turns the result of checking prom.bin into one sentence for the user, where an empty string
 * means there is nothing to report. PromNotFoundNote has its own wording for a missing file and
 * otherwise wraps the sentence from ImageProblem with the working folder.
 */
#include "app/image_problem.h"

#include <cctype>
#include <cstring>

#include "app/file_text.h"
#include "i18n/words.h"

namespace wren {

std::string ImageProblem(const FirmwareImage& image) {
    switch (image.check) {
        case ImageCheck::Usable:
            return {};
        case ImageCheck::Missing:
            return Words("there is no prom.bin in {}. Put the firmware image there.",
                         WorkingFolder());
        case ImageCheck::Unreadable:
            return Words("prom.bin cannot be read ({}). Check that it is a file you may read.",
                         std::strerror(image.error));
        case ImageCheck::NotRegular:
            return N_(
                "prom.bin is not a regular file (a folder, device or pipe). Put the firmware "
                "image file there.");
        case ImageCheck::Empty:
            return N_("prom.bin is empty. Copy the firmware image there again.");
        case ImageCheck::TooLarge:
            return Words(
                "prom.bin is too large ({} bytes; the receiver takes at most {}). Check that it "
                "is the firmware image.",
                image.size, kMaxImageSize);
    }
    // A value that no case names ends here with the same empty text as Usable, so a new ImageCheck
    // needs its own case to be reported.
    return {};
}

std::string PromNotFoundNote(const FirmwareImage& image) {
    if (image.check == ImageCheck::Missing) {
        // Started from the desktop menu, the current folder is rarely where a person thinks.
        return Words(
            "prom.bin not found in {}. Put the firmware image there and press Firmware "
            "D/L again.",
            WorkingFolder());
    }
    std::string text = ImageProblem(image);
    // The test keeps a usable image from yielding a bare " (in folder)".
    if (!text.empty()) text = Words("{} (in {})", text, WorkingFolder());
    return text;
}

}  // namespace wren

/*
 * Assembles one QIcon from square PNGs in Qt's resources.
 */
#include "resources/icon/program_icon.h"

namespace wren {

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        // Size 16 gives :/icons/wren-16.png.
        icon.addFile(QStringLiteral(":/icons/wren-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace wren

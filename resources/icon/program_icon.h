#pragma once
#include <QIcon>

namespace wren {

// The program's icon at every size the build rendered (the role of the dialog's icon resource).
QIcon ProgramIcon();

}  // namespace wren

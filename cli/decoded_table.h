#pragma once
// monitor --decoded: the receiver's decoded state as a small table for a terminal, redrawn in
// place: fix, time, position, DOPs, the time to first fix, and one row per satellite in view.
#include <string>
#include <vector>

#include "receiver/first_fix.h"

namespace wren {

// The table's lines, at most maxLines (the satellites that do not fit are counted on the last).
std::vector<std::string> DecodedTable(const ReceiverSnapshot& snap, const std::string& portName,
                                      int maxLines);

}  // namespace wren

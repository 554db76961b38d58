#pragma once
// The COM numbers of --port: "COM7" or "7", and for several receivers at once a list of them and
// of ranges ("COM3,COM5-COM8"), the option repeated or not.
#include <string>
#include <vector>

namespace wren {

// The numbers of every text, each a comma-separated list of ports and ranges (low-high), in the
// order given. A usage error's text in *error (and nothing returned) for a name that is not a
// port, an empty item, a range that runs backwards, or a port given twice.
std::vector<int> ParsePortList(const std::vector<std::string>& texts, std::string* error);

// A usage error's text when two of ports reach one device (an entry linked to another's device,
// a fixed name an entry reaches): opened twice it would be busy with this very run. Empty when
// every port is a device of its own (or has none: its open says why).
std::string SameDeviceTwice(const std::vector<int>& ports);

// An option's value as a message shows it: cut, with "...", when it is long.
std::string ShownValue(const std::string& text);

}  // namespace wren

#pragma once
// SHA-256, for the service log's record of the firmware image sent.
#include <string>

namespace wren {

// The digest of the file open at fd, read from its start, as 64 lowercase hex digits; empty when
// a read fails.
std::string Sha256OfFile(int fd);

}  // namespace wren

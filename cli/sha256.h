#pragma once
// SHA-256, for the service log's record of the firmware image sent.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace wren {

class Sha256 {
public:
    void Update(const void* data, size_t len);
    // The digest as 64 lowercase hex digits; the object is used up.
    std::string HexDigest();

private:
    std::array<uint32_t, 8> m_h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned char m_block[64] = {};
    size_t m_fill = 0;
    uint64_t m_length = 0;
};

// The digest of the file open at fd, read from its start; empty when a read fails.
std::string Sha256OfFile(int fd);

}  // namespace wren

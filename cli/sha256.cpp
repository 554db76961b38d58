/*
 * Computes SHA-256 over data that arrives in pieces. Update gathers bytes into a 64-byte block and
 * passes each full block to Compress, which folds it into the eight state words. HexDigest sends
 * the padding through the same Update, then prints the state, so all data must be fed before it
 * and an object yields one digest. Sha256OfFile runs this over an open descriptor.
 */
#include "cli/sha256.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "loader/local_file.h"

namespace wren {

namespace {

constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay within 1 to 31: at 0 the left shift would be by 32, which is undefined.
uint32_t Rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

void Compress(std::array<uint32_t, 8>& h, const unsigned char* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        // Assembled big-endian by shifts, so the host's byte order does not matter.
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
               uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
    }
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 =
            k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const uint32_t t2 =
            (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // Shifted from the last variable back, so each takes its neighbour's old value before that
        // is overwritten.
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the previous state, rather than replacing it, chains the blocks together.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

}  // namespace

void Sha256::Update(const void* data, size_t len) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    m_length += len;
    while (len > 0) {
        // With 60 bytes held and 10 given, the first pass takes 4 and compresses, the second
        // stores 6.
        const size_t take = std::min(len, sizeof m_block - m_fill);
        std::memcpy(m_block + m_fill, bytes, take);
        m_fill += take;
        bytes += take;
        len -= take;
        if (m_fill == sizeof m_block) {
            Compress(m_h, m_block);
            m_fill = 0;
        }
    }
}

std::string Sha256::HexDigest() {
    // A 1 bit, zeros and the length in bits end the message.
    const uint64_t bits = m_length * 8;
    // These Updates raise m_length too, hence bits is computed first.
    const unsigned char one = 0x80;
    Update(&one, 1);
    // Zeros run up to byte 56, leaving 8 for the length; from 60 data bytes they spill into a
    // second block.
    const unsigned char zero = 0;
    while (m_fill != 56) Update(&zero, 1);
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    // This fills the block exactly, which triggers the last Compress.
    Update(length, sizeof length);
    std::string hex;
    char part[9];
    for (uint32_t word : m_h) {
        std::snprintf(part, sizeof part, "%08x", word);
        hex += part;
    }
    return hex;
}

std::string Sha256OfFile(int fd) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return {};
    Sha256 sha;
    errno = 0;
    unsigned char buffer[65536];
    for (size_t got; (got = ReadFully(fd, buffer, sizeof buffer)) > 0;) sha.Update(buffer, got);
    // ReadFully returns 0 both at the end and on failure; only errno tells them apart.
    if (errno != 0) return {};
    return sha.HexDigest();
}

}  // namespace wren

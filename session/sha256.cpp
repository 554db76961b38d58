/*
 * Hashes an open file in 64 KiB pieces with OpenSSL and gives the digest as hex, or an empty
 * string when a step fails.
 */
#include "session/sha256.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "files/local_file.h"

namespace wren {

std::string Sha256OfFile(int fd) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return {};
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                      &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
    // ReadFully's 0 can mean the end or an error; errno, cleared here, tells them apart after the
    // loop.
    errno = 0;
    unsigned char buffer[65536];
    for (size_t got; (got = ReadFully(fd, buffer, sizeof buffer)) > 0;) {
        if (EVP_DigestUpdate(ctx.get(), buffer, got) != 1) return {};
    }
    if (errno != 0) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return {};
    std::string hex;
    char part[3];
    for (unsigned int i = 0; i < length; ++i) {
        // Two digits keep a leading zero: 10 gives "0a".
        std::snprintf(part, sizeof part, "%02x", digest[i]);
        hex += part;
    }
    return hex;
}

}  // namespace wren

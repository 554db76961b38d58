// Writes the stand-in loader images into a folder:
//   srec_loader_115200.srec  S0 header, 430 S3 records (16 data bytes each, the last 12), S7;
//                            20,680 bytes in 432 lines, each ending in CR LF
//   preloader.bin            24,608 bytes
// The bytes come from fixed-seed generators, so every run writes the same files.
//
// Not part of the build. To regenerate, from the repository root:
//   c++ -std=c++20 -O2 -o /tmp/make_images resources/loader/make_images.cpp
//   /tmp/make_images resources/loader
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSrecSeed = 0x57524E31;
constexpr uint32_t kPreLoaderSeed = 0x57524E32;
constexpr uint32_t kLoadAddress = 0x00010000;
constexpr int kFullRecords = 429;
constexpr int kBytesPerRecord = 16;
constexpr int kLastRecordBytes = 12;
constexpr size_t kPreLoaderSize = 24608;
// Ten characters, so that the S0 line is 30 characters long.
constexpr char kHeaderName[] = "wrenloader";

class ByteSource {
public:
    explicit ByteSource(uint32_t seed) : m_state(seed) {}
    uint8_t Next() {
        m_state = m_state * 1664525u + 1013904223u;
        return static_cast<uint8_t>(m_state >> 24);
    }

private:
    uint32_t m_state;
};

void AppendHex(std::string& out, uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

// type "0".."9"; the address is written in addressBytes bytes, big-endian.
std::string Record(char type, uint32_t address, int addressBytes,
                   const std::vector<uint8_t>& data) {
    std::vector<uint8_t> body;
    body.push_back(static_cast<uint8_t>(addressBytes + data.size() + 1));
    for (int i = addressBytes - 1; i >= 0; --i)
        body.push_back(static_cast<uint8_t>(address >> (8 * i)));
    body.insert(body.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : body) sum = static_cast<uint8_t>(sum + b);

    std::string line = {'S', type};
    for (uint8_t b : body) AppendHex(line, b);
    AppendHex(line, static_cast<uint8_t>(~sum));
    return line + "\r\n";
}

std::string SrecImage() {
    std::string text = Record('0', 0, 2, std::vector<uint8_t>(kHeaderName, kHeaderName + 10));
    ByteSource source(kSrecSeed);
    uint32_t address = kLoadAddress;
    for (int r = 0; r <= kFullRecords; ++r) {
        std::vector<uint8_t> data(r < kFullRecords ? kBytesPerRecord : kLastRecordBytes);
        for (uint8_t& b : data) b = source.Next();
        text += Record('3', address, 4, data);
        address += static_cast<uint32_t>(data.size());
    }
    return text + Record('7', kLoadAddress, 4, {});
}

std::string PreLoaderImage() {
    std::string bytes(kPreLoaderSize, '\0');
    ByteSource source(kPreLoaderSeed);
    for (char& c : bytes) c = static_cast<char>(source.Next());
    return bytes;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::fprintf(stderr, "make_images: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_images OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = WriteFile(dir + "/srec_loader_115200.srec", SrecImage());
    ok = WriteFile(dir + "/preloader.bin", PreLoaderImage()) && ok;
    return ok ? 0 : 1;
}

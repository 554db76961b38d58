#pragma once
// The receiver protocol's reading rules written out plainly, one byte at a time with nothing
// read ahead, for the fuzz targets to hold the port's answers against.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wren::fuzz {

// One record as ReadLine must deliver it into a buffer of the size given.
struct Record {
    int last = 0;                // what ReadLine returns
    std::vector<uint8_t> bytes;  // the buffer from position 0 to `last`
    bool nulAfter = false;       // a NUL follows at last + 1 (a frame)
};

// Reads records as ReadLine must deliver them into a buffer of the given size: a CR LF line, a
// whole frame (A0 A1, 16-bit length L, ends at L + 6 with CR LF; A0 A1 anywhere starts a new
// record), or size - 1 bytes and a NUL when the buffer fills. The end tests start at the third
// byte. An unfinished record at the end of the bytes is dropped.
class RecordRules {
public:
    RecordRules(const std::vector<uint8_t>& in, int size)
        : m_in(in), m_size(size), m_buf(static_cast<size_t>(size), 0) {}

    // The next record into r (its storage is reused); false when the bytes have ended.
    bool Next(Record* r) {
        int n = 0;
        while (m_pos < m_in.size()) {
            const uint8_t b = m_in[m_pos++];
            m_buf[static_cast<size_t>(n)] = b;
            if (n >= 2 && b == 0xA1 && m_buf[static_cast<size_t>(n) - 1] == 0xA0) {
                m_buf[0] = 0xA0;
                m_buf[1] = 0xA1;
                n = 2;
                continue;
            }
            if (n >= 2 && b == 0x0A && m_buf[static_cast<size_t>(n) - 1] == 0x0D) {
                if (m_buf[0] != 0xA0) return Take(r, n, n + 1, false);
                if (n == (m_buf[2] << 8 | m_buf[3]) + 6) return Take(r, n, n + 1, true);
            }
            ++n;
            if (n == m_size - 1) return Take(r, n, n, false);
        }
        return false;
    }

private:
    bool Take(Record* r, int last, int count, bool nulAfter) {
        r->last = last;
        r->bytes.assign(m_buf.begin(), m_buf.begin() + count);
        if (count == last) r->bytes.push_back(0);  // a full buffer: its NUL at `last`
        r->nulAfter = nulAfter;
        return true;
    }

    const std::vector<uint8_t>& m_in;
    int m_size;
    std::vector<uint8_t> m_buf;
    size_t m_pos = 0;
};

inline std::vector<Record> SplitRecords(const std::vector<uint8_t>& in, int size) {
    std::vector<Record> out;
    RecordRules rules(in, size);
    for (Record r; rules.Next(&r);) out.push_back(r);
    return out;
}

// The record in a zeroed 1024-byte buffer, as the exchanges read it.
inline std::vector<uint8_t> InBuffer(const Record& r) {
    std::vector<uint8_t> buf(1024, 0);
    std::memcpy(buf.data(), r.bytes.data(), r.bytes.size());
    return buf;
}

// 1 ACK (ID 0x83 with a second byte other than 0), 2 NACK (0x84), 0 anything else; the frame
// markers must stand where the low length byte puts them, and the checksum is not looked at.
inline int AckVerdict(const Record& r) {
    const std::vector<uint8_t> b = InBuffer(r);
    const size_t p = b[3] + 6u;
    if (b[0] != 0xA0 || b[1] != 0xA1 || b[p - 1] != 0x0D || b[p] != 0x0A) return 0;
    if (b[4] == 0x83) return b[5] != 0 ? 1 : 0;
    return b[4] == 0x84 ? 2 : 0;
}

// The loader texts ReadText delivers with a 1024-byte buffer: up to a NUL, at most 1023 bytes at
// a time, and what is left when the bytes end. Empty ones are left out: nobody looks at them.
inline std::vector<std::string> SplitTexts(const std::vector<uint8_t>& in) {
    std::vector<std::string> out;
    std::string text;
    for (uint8_t b : in) {
        if (b == 0) {
            if (!text.empty()) out.push_back(text);
            text.clear();
            continue;
        }
        text.push_back(static_cast<char>(b));
        if (text.size() == 1023) {
            out.push_back(text);
            text.clear();
        }
    }
    if (!text.empty()) out.push_back(text);
    return out;
}

// WaitReply on those texts: each compared after its last LF, first with the expected text, then
// with the loader's error texts; the bytes ending without either is a failure.
inline bool ReplyVerdict(const std::vector<uint8_t>& in, const std::string& expected) {
    for (const std::string& t : SplitTexts(in)) {
        const size_t lf = t.rfind('\n');
        const std::string reply = lf == std::string::npos ? t : t.substr(lf + 1);
        if (reply == expected) return true;
        if (reply.size() == 6 && reply.compare(0, 5, "Error") == 0 && reply[5] >= '1' &&
            reply[5] <= '6') {
            return false;
        }
    }
    return false;
}

// A frame's message ID when its XOR checks out (the low length byte counts), else 0.
inline uint8_t CheckedId(const std::vector<uint8_t>& b) {
    const size_t len = b[3];
    if (len == 0) return 0;
    uint8_t x = 0;
    for (size_t i = 0; i < len; ++i) x ^= b[4 + i];
    return x == b[4 + len] ? b[4] : 0;
}

}  // namespace wren::fuzz

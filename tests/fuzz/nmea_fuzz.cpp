// Fuzz target: the sentence parser. Any bytes, classified and handed to every parse; a parse
// that accepts must say the sentence's own type. The input is copied into a block of exactly its
// size so that a read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "receiver/nmea_parser.h"

namespace {

constexpr size_t kMaxInput = 1024;  // the reader's record buffer

template <class R>
void Check(int (*parse)(R&, const char*, int), const char* text, int len, int code) {
    R record{};
    int got = parse(record, text, len);
    if (got != 0 && got != code) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    std::unique_ptr<char[]> text(new char[size]);
    if (size != 0) std::memcpy(text.get(), data, size);
    const int len = static_cast<int>(size);
    using wren::CNmeaParser;
    int type = static_cast<int>(CNmeaParser::ClassifySentence(text.get(), len));
    if (type < 0 || type > 8) __builtin_trap();
    Check(&CNmeaParser::ParseGga, text.get(), len, 1);
    Check(&CNmeaParser::ParseVtg, text.get(), len, 2);
    Check(&CNmeaParser::ParseGll, text.get(), len, 3);
    Check(&CNmeaParser::ParseGsa, text.get(), len, 4);
    Check(&CNmeaParser::ParseGsv, text.get(), len, 5);
    Check(&CNmeaParser::ParseRmc, text.get(), len, 6);
    Check(&CNmeaParser::ParseZda, text.get(), len, 7);
    return 0;
}

#include "sim/fault_spec.h"

#include <charconv>
#include <utility>

namespace wren::sim {

namespace {

constexpr int kMaxId = 0xFF;
constexpr int kFirstError = 1;
constexpr int kLastError = 6;

bool ParseInt(std::string_view text, int base, int* out) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool ParseMessageId(std::string_view text, uint8_t* id) {
    int value = -1;
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (!ParseInt(hex ? text.substr(2) : text, hex ? 16 : 10, &value)) return false;
    if (value < 0 || value > kMaxId) return false;
    *id = static_cast<uint8_t>(value);
    return true;
}

bool ParseLoaderError(std::string_view text, LoaderFault* fault) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view stage = text.substr(0, colon);
    int error = 0;
    if (!ParseInt(text.substr(colon + 1), 10, &error)) return false;
    if (error < kFirstError || error > kLastError) return false;
    LoaderFault f = *fault;
    constexpr std::string_view kBlock = "block";
    if (stage == "download") {
        f.stage = LoaderStage::Download;
    } else if (stage == "binsize") {
        f.stage = LoaderStage::BinSize;
    } else if (stage == "end") {
        f.stage = LoaderStage::End;
    } else if (stage.substr(0, kBlock.size()) == kBlock &&
               ParseInt(stage.substr(kBlock.size()), 10, &f.block) && f.block >= 1) {
        f.stage = LoaderStage::Block;
    } else {
        return false;
    }
    f.error = error;
    *fault = f;
    return true;
}

bool ParseTransfer(std::string_view text, Transfer* transfer) {
    constexpr std::pair<std::string_view, Transfer> kNames[] = {
        {"pre", Transfer::PreLoader}, {"fw", Transfer::Firmware}, {"both", Transfer::Both}};
    for (const auto& [name, value] : kNames) {
        if (text == name) {
            *transfer = value;
            return true;
        }
    }
    return false;
}

}  // namespace wren::sim

/*
 * Turns the command line's fault texts into fault structs and one kind of struct back into text.
 * The parsers return false on text they don't know and write their result only once the whole text
 * has passed, so a caller's value survives a bad argument. Stage names come from kStageNames and
 * kind names from kKindNames; parsing and formatting read the same tables, so a new entry there
 * serves both ways.
 */
#include "sim/fault_spec.h"

#include <charconv>
#include <cstdio>
#include <utility>

namespace wren::sim {

namespace {

constexpr int kMaxId = 0xFF;
constexpr int kFirstError = 1;
constexpr int kLastError = 6;

// The number must fill the whole text. "12x" fails but has already stored 12 in *out, so callers
// parse into a local or a scratch copy. A minus sign is accepted, which is why callers check the
// range themselves.
bool ParseInt(std::string_view text, int base, int* out) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

constexpr std::pair<std::string_view, FaultKind> kKindNames[] = {
    {"vanish", FaultKind::Vanish},   {"nack", FaultKind::Nack}, {"silence", FaultKind::Silence},
    {"garbage", FaultKind::Garbage}, {"slow", FaultKind::Slow}, {"rate", FaultKind::Rate},
};

// "0xNN": a frame stage of one message ID.
bool ParseIdStage(std::string_view text, int* id) {
    uint8_t value = 0;
    // The prefix is required here, though ParseMessageId also takes decimal: a bare "12" must fail
    // as a stage so that KIND@12 can mean the twelfth item.
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    if (!ParseMessageId(text, &value)) return false;
    *id = value;
    return true;
}

bool ParseStage(std::string_view text, StageFault* f) {
    if (ParseIdStage(text, &f->id)) {
        f->stage = FaultStage::Frame;
        return true;
    }
    for (const StageName& s : kStageNames) {
        if (text == s.name) {
            f->stage = s.stage;
            return true;
        }
    }
    return false;
}

}  // namespace

bool ParseMessageId(std::string_view text, uint8_t* id) {
    int value = -1;
    // A bare "0x" is too short to count as hex; it is then read as decimal and fails at the x.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (!ParseInt(hex ? text.substr(2) : text, hex ? 16 : 10, &value)) return false;
    // Also catches a sign behind the prefix: "0x-5" parses as -5.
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
    // Works on a copy, because the block number below may be stored before the text is refused.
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

bool ParseStageFault(std::string_view text, StageFault* fault) {
    const auto at = text.find('@');
    if (at == std::string_view::npos) return false;
    StageFault f;
    const std::string_view kind = text.substr(0, at);
    bool known = false;
    for (const auto& [name, value] : kKindNames) {
        if (kind == name) {
            f.kind = value;
            known = true;
        }
    }
    if (!known) return false;
    std::string_view where = text.substr(at + 1);
    const auto colon = where.find(':');
    if (colon != std::string_view::npos) {
        if (!ParseStage(where.substr(0, colon), &f)) return false;
        // An explicit K starts at 1, since 0 stands for every item: FormatStageFault leaves it out
        // and FaultSwitch::Count matches it to any count.
        if (!ParseInt(where.substr(colon + 1), 10, &f.k) || f.k < 1) return false;
    } else if (!ParseStage(where, &f)) {
        // KIND@K: the K-th item of any stage.
        if (!ParseInt(where, 10, &f.k) || f.k < 1) return false;
        f.stage = FaultStage::Any;
    }
    *fault = f;
    return true;
}

std::string FormatStageFault(const StageFault& f) {
    std::string text;
    for (const auto& [name, value] : kKindNames) {
        if (value == f.kind) text = std::string(name);
    }
    text += "@";
    if (f.stage == FaultStage::Any) return text + std::to_string(f.k);
    // A frame fault without an ID falls through to the table and is written as "frame".
    if (f.stage == FaultStage::Frame && f.id >= 0) {
        char id[16];
        // Two digits behind 0x, as ParseIdStage needs: ID 10 becomes "0x0A".
        std::snprintf(id, sizeof id, "0x%02X", static_cast<unsigned>(f.id & 0xFF));
        text += id;
    } else {
        for (const StageName& s : kStageNames) {
            if (s.stage == f.stage) text += s.name;
        }
    }
    return f.k == 0 ? text : text + ":" + std::to_string(f.k);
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

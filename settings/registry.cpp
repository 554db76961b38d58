/*
 * Reads and writes typed registry values through a store that each operation opens for itself and
 * closes on return. SetRootKey and SetKey only remember a place; the value calls then pass its
 * root name and key path to the store. Numbers and texts become bytes here, since the store
 * handles just a type number and a block of bytes. Without a SetKey call the values belong to the
 * root itself.
 */
#include "settings/registry.h"

#include <algorithm>
#include <vector>

#include "settings/registry_store.h"

namespace wren {

namespace {

// The roots are stored by name so that the file reads plainly in any SQLite tool.
const char* RootName(RootKey root) {
    switch (root) {
        case HKEY_CLASSES_ROOT:
            return "HKEY_CLASSES_ROOT";
        case HKEY_CURRENT_USER:
            return "HKEY_CURRENT_USER";
        case HKEY_LOCAL_MACHINE:
            return "HKEY_LOCAL_MACHINE";
        case HKEY_USERS:
            return "HKEY_USERS";
        default:
            return nullptr;
    }
}

int32_t ErrorCode(StoreStatus status) {
    switch (status) {
        case StoreStatus::Ok:
            return kRegOk;
        case StoreStatus::NotFound:
            return kRegNotFound;
        default:
            return kRegStoreFailed;
    }
}

struct Value {
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// Reads write nothing, so they need no durability setting.
StoreStatus Query(RootKey root, std::string_view path, std::string_view name, Value& value) {
    RegistryStore store(RegistryStore::Mode::Existing, false);
    return store.GetValue(RootName(root), path, name, value.type, value.data);
}

}  // namespace

bool CRegistry::SetRootKey(RootKey root) {
    // m_root changes only here and in Reset, so RootName(m_root) is never null in the other
    // methods.
    if (!RootName(root)) return false;
    m_root = root;
    return true;
}

bool CRegistry::SetKey(std::string_view path, bool create) {
    if (path.empty()) {
        // The root needs no row, so no store is opened and this succeeds even without a file.
        m_keyPath.clear();
        return true;
    }
    if (create) {
        RegistryStore store(RegistryStore::Mode::Create, !lazyWrite);
        if (store.IsReadOnly() || !store.CreateKey(RootName(m_root), path)) return false;
    } else {
        // Opened for full access, as the key's users write to it.
        RegistryStore store(RegistryStore::Mode::Existing, !lazyWrite);
        // IsReadOnly is also true for a store that did not open, so IsOpen is asked first: a
        // missing file gives kRegStoreFailed, not kRegAccessDenied.
        m_lastError = store.IsOpen() && store.IsReadOnly()
                          ? kRegAccessDenied
                          : ErrorCode(store.FindKey(RootName(m_root), path));
        // On failure m_keyPath still names the key chosen before.
        if (m_lastError != kRegOk) return false;
    }
    m_keyPath = path;
    return true;
}

int32_t CRegistry::ReadInt(std::string_view name, int32_t def) {
    Value v;
    if (Query(m_root, m_keyPath, name, v) != StoreStatus::Ok || v.data.size() > 4) return def;
    // Bytes that are not stored count as zero: 2C 01 reads as 300, a single FF as 255, and an
    // empty value as 0 rather than def.
    uint8_t b[4] = {};
    std::copy(v.data.begin(), v.data.end(), b);
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                                uint32_t{b[3]} << 24);
}

std::string CRegistry::ReadString(std::string_view name, std::string_view def) {
    Value v;
    m_lastError = ErrorCode(Query(m_root, m_keyPath, name, v));
    // A value of another type gives def while m_lastError stays kRegOk, because the value was
    // found.
    if (m_lastError != kRegOk || (v.type != REG_SZ && v.type != REG_EXPAND_SZ)) {
        return std::string(def);
    }
    if (v.data.size() > kMaxStringBytes) {
        m_lastError = kRegMoreData;
        return std::string(def);
    }
    // Without a NUL the search ends at data.end() and the whole value is the text.
    auto nul = std::find(v.data.begin(), v.data.end(), uint8_t{0});
    return std::string(v.data.begin(), nul);
}

bool CRegistry::WriteInt(std::string_view name, int32_t value) {
    // Unsigned, so the shifts work on the plain bit pattern: -2 is stored as FE FF FF FF and
    // ReadInt gives -2 back.
    const auto v = static_cast<uint32_t>(value);
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return WriteValue(name, REG_BINARY, b, sizeof b);
}

bool CRegistry::WriteString(std::string_view name, std::string_view text) {
    // 254 bytes and the NUL make 255, the most that ReadString accepts.
    if (text.size() >= kMaxStringBytes) return false;
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return WriteValue(name, REG_SZ, data.data(), data.size());
}

bool CRegistry::WriteValue(std::string_view name, uint32_t type, const uint8_t* data, size_t size) {
    RegistryStore store(RegistryStore::Mode::Existing, !lazyWrite);
    // Also true when the store did not open, so a missing file ends here.
    if (store.IsReadOnly()) return false;
    return store.PutValue(RootName(m_root), m_keyPath, name, type, data, size) == StoreStatus::Ok;
}

uint32_t CRegistry::GetDataType(std::string_view name) {
    Value v;
    m_lastError = ErrorCode(Query(m_root, m_keyPath, name, v));
    return m_lastError == kRegOk ? v.type : 0;
}

size_t CRegistry::GetDataSize(std::string_view name) {
    // An empty value and a missing one both give 0; ValueExists tells them apart.
    Value v;
    return Query(m_root, m_keyPath, name, v) == StoreStatus::Ok ? v.data.size() : 0;
}

bool CRegistry::KeyExists(std::string_view path) {
    // The path counts from the root, not from the key chosen with SetKey.
    RegistryStore store(RegistryStore::Mode::Existing, false);
    return store.FindKey(RootName(m_root), path) == StoreStatus::Ok;
}

bool CRegistry::ValueExists(std::string_view name) {
    Value v;
    return Query(m_root, m_keyPath, name, v) == StoreStatus::Ok;
}

bool CRegistry::DeleteValue(std::string_view name) {
    RegistryStore store(RegistryStore::Mode::Existing, !lazyWrite);
    if (store.IsReadOnly()) return false;
    return store.DeleteValue(RootName(m_root), m_keyPath, name) == StoreStatus::Ok;
}

void CRegistry::Reset() {
    m_keyPath.clear();
    m_root = HKEY_CURRENT_USER;
    lazyWrite = true;
}

}  // namespace wren

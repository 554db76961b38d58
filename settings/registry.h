#pragma once
// CRegistry: typed values under keys below four fixed roots, kept in the registry file
// (registry_store.h). Key paths use backslashes ("Software\Velmora\GPS"); paths and value names
// ignore ASCII case, and one holding a NUL is refused (no such key or value exists). No key is held
// open between calls: every operation opens the file, does its work and closes it, so wren and
// wren-cli can share the file.
//
// A CRegistry object belongs to one thread at a time; separate objects may run on any threads.
// Failures are results (false, a default, type 0), never exceptions or output.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wren {

using RootKey = uint32_t;
inline constexpr RootKey HKEY_CLASSES_ROOT = 0x80000000;
inline constexpr RootKey HKEY_CURRENT_USER = 0x80000001;
inline constexpr RootKey HKEY_LOCAL_MACHINE = 0x80000002;
inline constexpr RootKey HKEY_USERS = 0x80000003;

inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

// Last-error codes, numbered as the registry's own status codes are.
inline constexpr int32_t kRegOk = 0;
inline constexpr int32_t kRegNotFound = 2;
inline constexpr int32_t kRegAccessDenied = 5;
inline constexpr int32_t kRegMoreData = 234;
inline constexpr int32_t kRegStoreFailed = 1009;  // the file cannot be opened or is no database

// A text value is read into 256 bytes of which 255 may be used, terminating NUL included.
inline constexpr size_t kMaxStringBytes = 255;

class CRegistry {
public:
    CRegistry() = default;
    ~CRegistry() { Reset(); }

    // Accepts only the four roots above; anything else: false, root unchanged.
    bool SetRootKey(RootKey root);
    // Empty path: the root itself. create: create-or-open (with every key above it); else open
    // an existing key. On success the path is remembered for the value operations.
    bool SetKey(std::string_view path, bool create);

    // Any value of up to 4 bytes, whatever its type, as a little-endian number; else def.
    int32_t ReadInt(std::string_view name, int32_t def);
    // REG_SZ or REG_EXPAND_SZ (unexpanded) of at most kMaxStringBytes bytes, up to its first
    // NUL; else def.
    std::string ReadString(std::string_view name, std::string_view def);
    // 4 bytes little-endian as REG_BINARY.
    bool WriteInt(std::string_view name, int32_t value);
    // REG_SZ with its terminating NUL; a text of 255 bytes or more is refused, nothing written.
    bool WriteString(std::string_view name, std::string_view text);
    // Any type and bytes, as another tool might store them.
    bool WriteValue(std::string_view name, uint32_t type, const uint8_t* data, size_t size);

    // 0 when the key or the value is missing.
    uint32_t GetDataType(std::string_view name);
    size_t GetDataSize(std::string_view name);
    bool KeyExists(std::string_view path);
    bool ValueExists(std::string_view name);
    bool DeleteValue(std::string_view name);

    // Empty key path, root HKEY_CURRENT_USER, lazyWrite true.
    void Reset();

    int32_t LastError() const { return m_lastError; }
    RootKey Root() const { return m_root; }
    const std::string& KeyPath() const { return m_keyPath; }

    // false: every write (and every key creation) is on disk before its call returns.
    bool lazyWrite = true;

private:
    int32_t m_lastError = kRegOk;
    RootKey m_root = HKEY_CURRENT_USER;
    std::string m_keyPath;
};

}  // namespace wren

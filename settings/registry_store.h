#pragma once
// The SQLite file behind CRegistry: <config folder>/registry.sqlite, mode 0600. Keys are rows of
// (root, path); values are rows of (root, key path, value name, type, data). Paths and value
// names compare without regard to ASCII case; one holding a NUL is never stored nor found.
//
// One RegistryStore is one connection, meant to live for a single registry operation. Separate
// stores may be used from any thread or process at once: a locked file is waited for (up to
// kBusyTimeoutMs) rather than failed. A store that cannot be opened, or is not a database, fails
// every call. Nothing here prints or throws.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

struct sqlite3;

namespace wren {

// Long enough for the other program (wren beside wren-cli) to finish a write.
inline constexpr int kBusyTimeoutMs = 2000;

std::filesystem::path RegistryFilePath();

enum class StoreStatus { Ok, NotFound, Failed };

class RegistryStore {
public:
    enum class Mode {
        Existing,  // open what is there; nothing is created
        Create,    // create the folder, the file and the tables when missing
    };

    // durable: each write is on disk before the call that made it returns.
    RegistryStore(Mode mode, bool durable);

    bool IsOpen() const { return m_db != nullptr; }
    bool IsReadOnly() const;

    // The root itself (empty path) always exists in an open store.
    StoreStatus FindKey(std::string_view root, std::string_view path);
    // Creates the key and every key above it; existing ones are kept.
    bool CreateKey(std::string_view root, std::string_view path);

    StoreStatus GetValue(std::string_view root, std::string_view path, std::string_view name,
                         uint32_t& type, std::vector<uint8_t>& data);
    // NotFound when the key does not exist.
    StoreStatus PutValue(std::string_view root, std::string_view path, std::string_view name,
                         uint32_t type, const uint8_t* data, size_t size);
    StoreStatus DeleteValue(std::string_view root, std::string_view path, std::string_view name);

private:
    struct Closer {
        void operator()(sqlite3* db) const noexcept;
    };

    std::unique_ptr<sqlite3, Closer> m_db;
};

}  // namespace wren

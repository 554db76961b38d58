// Fuzz target: the settings store against a model of it. The input is a program of registry
// operations on a fresh store, with names drawn from a small alphabet (both cases of two
// letters, a backslash, a NUL, a byte above ASCII) so that case folding, key paths and refused
// names meet often. Every answer, and the last error, must be the model's.
#include <stdlib.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "settings/registry.h"
#include "settings/registry_store.h"

namespace {

using namespace wren;
namespace fs = std::filesystem;

// A program ends after this many operations or when the input runs out, whichever comes first.
constexpr int kMaxOps = 16;
// The fifth root is the one the model refuses, so a refused choice must leave the old root in
// place.
constexpr RootKey kRoots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                              0x80000004};
// A brace list rather than a string literal, so sizeof counts these seven characters and no added
// terminator.
constexpr char kAlphabet[] = {'a', 'A', 'b', 'B', '\\', '\0', '\xC3'};

// Deals out the input as choices. Past the end each byte reads as 0, so an operation begun on the
// last byte still runs to its end.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_pos >= m_size; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // The first byte gives a length from 0 to maxLen, and one more byte picks each character. With
    // maxLen 3, the bytes 6, 0, 11 give length 6 % 4 = 2, then 'a' and, as 11 % 7 = 4, a
    // backslash.
    std::string Name(size_t maxLen) {
        std::string s(Byte() % (maxLen + 1), ' ');
        for (char& c : s) c = kAlphabet[Byte() % sizeof kAlphabet];
        return s;
    }
    std::vector<uint8_t> Bytes(size_t len) {
        std::vector<uint8_t> b(len);
        for (auto& x : b) x = Byte();
        return b;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The store folds ASCII letters only.
std::string Fold(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

bool HasNul(const std::string& s) {
    return s.find('\0') != std::string::npos;
}

// The raw bytes as stored, for a string written by WriteString with its closing NUL.
struct Value {
    uint32_t type;
    std::vector<uint8_t> data;
};

// What the store should hold, in two ordered containers under folded names. Values hang on root,
// key path and name together. The file starts out absent, comes into being through SetKey with
// create, and stays for the rest of the run.
class Model {
public:
    bool fileExists = false;
    RootKey root = HKEY_CURRENT_USER;
    std::string keyPath;
    // Set by SetKey without create and by the loop's ReadString and GetDataType cases; the other
    // operations must leave it as it was.
    int32_t lastError = kRegOk;

    bool SetRootKey(RootKey r) {
        if (r == 0x80000004) return false;
        root = r;
        return true;
    }
    // An empty path selects the root itself and succeeds even without a file. A failed call keeps
    // the previous keyPath.
    bool SetKey(const std::string& path, bool create) {
        if (path.empty()) {
            keyPath.clear();
            return true;
        }
        if (create) {
            fileExists = true;  // the file and its tables are made before the key is
            if (HasNul(path)) return false;
            // Creating a key creates its parents: "a\b" enters "a" and then "a\b". Starting at 1
            // keeps a leading backslash from entering an empty path.
            for (size_t i = 1; i < path.size(); ++i) {
                if (path[i] == '\\') m_keys.insert({root, Fold(path.substr(0, i))});
            }
            m_keys.insert({root, Fold(path)});
        } else {
            // A missing file outranks a missing key, so the file is asked about first.
            lastError = !fileExists ? kRegStoreFailed : KeyExists(path) ? kRegOk : kRegNotFound;
            if (lastError != kRegOk) return false;
        }
        // Kept in the caller's spelling, since KeyPath() is compared exactly; folding happens at
        // lookup.
        keyPath = path;
        return true;
    }
    // Looks under the current root, from its top and not from keyPath. The empty path is the root
    // itself, there as soon as the file is.
    bool KeyExists(const std::string& path) const {
        if (!fileExists || HasNul(path)) return false;
        return path.empty() || m_keys.count({root, Fold(path)}) != 0;
    }
    // The value, with the status a query gives.
    const Value* Find(const std::string& name, int32_t* status) const {
        if (!fileExists) {
            *status = kRegStoreFailed;
            return nullptr;
        }
        // The returned pointer leads into the map and holds until that value is deleted.
        auto it = m_values.find(Key(name));
        *status = HasNul(name) || it == m_values.end() ? kRegNotFound : kRegOk;
        return *status == kRegOk ? &it->second : nullptr;
    }
    bool Write(const std::string& name, uint32_t type, std::vector<uint8_t> data) {
        // The current key can be absent even after a successful SetKey: create "a" under one root,
        // switch to another, and keyPath is still "a" but names nothing there. The write must then
        // fail.
        if (!fileExists || HasNul(name) || !KeyExists(keyPath)) return false;
        m_values[Key(name)] = Value{type, std::move(data)};
        return true;
    }
    bool Delete(const std::string& name) {
        if (!fileExists || HasNul(name)) return false;
        return m_values.erase(Key(name)) != 0;
    }

private:
    std::tuple<RootKey, std::string, std::string> Key(const std::string& name) const {
        return {root, Fold(keyPath), Fold(name)};
    }
    std::set<std::pair<RootKey, std::string>> m_keys;
    std::map<std::tuple<RootKey, std::string, std::string>, Value> m_values;
};

// A trap, unlike assert, also stops the run in a build with NDEBUG.
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// A configuration folder of the target's own, in memory where the system has one.
void UseOwnFolder() {
    static bool done = false;
    // The target is called many times in one process; the folder is made on the first call alone.
    if (done) return;
    done = true;
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) ? "/dev/shm" : fs::temp_directory_path();
    std::string pattern = (base / "wren-fuzz-settings-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's own buffer.
    if (!::mkdtemp(pattern.data())) std::abort();
    ::setenv("WREN_CONFIG_DIR", pattern.c_str(), 1);
    // The exit handler runs long after this function has returned, so it needs a static copy.
    // Being constructed before the handler is registered, the copy is destroyed only after the
    // handler has run.
    static const std::string folder = pattern;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Comes first, so that the removals and the store below run with WREN_CONFIG_DIR already set.
    UseOwnFolder();
    std::error_code ec;
    // Each run starts without a file, as the model does; otherwise an answer would depend on the
    // input before and a crash could not be replayed alone.
    fs::remove(RegistryFilePath(), ec);
    fs::remove(RegistryFilePath().string() + "-journal", ec);

    Input in(data, size);
    CRegistry reg;
    Model model;
    for (int op = 0; op < kMaxOps && !in.Empty(); ++op) {
        // 0 to 12 have cases of their own; 13 falls to the default, which compares the selected
        // key and root.
        switch (in.Byte() % 14) {
            case 0: {
                RootKey r = kRoots[in.Byte() % std::size(kRoots)];
                Check(reg.SetRootKey(r) == model.SetRootKey(r));
                break;
            }
            case 1: {
                std::string path = in.Name(5);
                bool create = in.Byte() & 1;
                Check(reg.SetKey(path, create) == model.SetKey(path, create));
                break;
            }
            case 2: {
                std::string name = in.Name(3);
                std::vector<uint8_t> b = in.Bytes(4);
                // Lowest byte first: 01 02 00 00 is 513. The model keeps the four bytes
                // themselves, so the stored byte order is checked too.
                int32_t v = static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 |
                                                 uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
                Check(reg.WriteInt(name, v) == model.Write(name, REG_BINARY, b));
                break;
            }
            case 3: {
                std::string name = in.Name(3);
                uint8_t n = in.Byte();
                std::string text = in.Name(n & 0x80 ? 260 : 6);
                std::vector<uint8_t> stored(text.begin(), text.end());
                stored.push_back(0);
                // The closing NUL counts towards the bound, hence "less than". For a text too
                // long, the model's Write is not reached and an older value stays.
                bool want = text.size() < kMaxStringBytes && model.Write(name, REG_SZ, stored);
                Check(reg.WriteString(name, text) == want);
                break;
            }
            case 4: {
                std::string name = in.Name(3);
                uint32_t type = in.Byte() % 5;
                // Types 0 to 4 with 0 to 6 bytes, so that later reads meet wrong types, strings
                // without a NUL and integers of odd sizes.
                std::vector<uint8_t> b = in.Bytes(in.Byte() % 7);
                Check(reg.WriteValue(name, type, b.data(), b.size()) == model.Write(name, type, b));
                break;
            }
            case 5: {
                std::string name = in.Name(3);
                int32_t status = 0;
                const Value* v = model.Find(name, &status);
                int32_t want = 0x5A5A;
                // The type does not matter, only the size: up to four bytes are read lowest first
                // and filled with zeros, so 01 02 gives 513 and an empty value 0. Five bytes or
                // more give the default.
                if (v && v->data.size() <= 4) {
                    uint32_t x = 0;
                    for (size_t i = 0; i < v->data.size(); ++i) x |= uint32_t{v->data[i]} << 8 * i;
                    want = static_cast<int32_t>(x);
                }
                Check(reg.ReadInt(name, 0x5A5A) == want);
                break;
            }
            case 6: {
                std::string name = in.Name(3);
                int32_t status = 0;
                const Value* v = model.Find(name, &status);
                std::string want = "DEF";
                // Set before the type is looked at: a value that is no string gives "DEF" with the
                // status still kRegOk.
                model.lastError = status;
                if (v && (v->type == REG_SZ || v->type == REG_EXPAND_SZ)) {
                    if (v->data.size() > kMaxStringBytes) {
                        model.lastError = kRegMoreData;
                    } else {
                        want.assign(v->data.begin(), v->data.end());
                        // The text ends at the first NUL, so 'a', NUL, 'b', NUL reads as "a".
                        // Without a NUL, find gives npos and all the bytes stay.
                        want = want.substr(0, want.find('\0'));
                    }
                }
                Check(reg.ReadString(name, "DEF") == want);
                break;
            }
            case 7: {
                std::string name = in.Name(3);
                int32_t status = 0;
                const Value* v = model.Find(name, &status);
                model.lastError = status;
                Check(reg.GetDataType(name) == (v ? v->type : 0u));
                break;
            }
            case 8: {
                std::string name = in.Name(3);
                int32_t status = 0;
                const Value* v = model.Find(name, &status);
                // The model's last error is left alone here, so neither query may change the
                // store's.
                Check(reg.GetDataSize(name) == (v ? v->data.size() : 0u));
                Check(reg.ValueExists(name) == (v != nullptr));
                break;
            }
            case 9: {
                std::string name = in.Name(3);
                Check(reg.DeleteValue(name) == model.Delete(name));
                break;
            }
            case 10: {
                std::string path = in.Name(5);
                Check(reg.KeyExists(path) == model.KeyExists(path));
                break;
            }
            case 11:
                // The model is not told: answers must be the same with either setting.
                reg.lazyWrite = in.Byte() & 1;
                break;
            case 12:
                // Only the selection goes back to its start; stored values and the last error
                // remain.
                reg.Reset();
                model.root = HKEY_CURRENT_USER;
                model.keyPath.clear();
                break;
            default:
                Check(reg.KeyPath() == model.keyPath && reg.Root() == model.root);
        }
        // Checked after every operation, so a wrong error code shows at the step that caused it.
        Check(reg.LastError() == model.lastError);
    }
    return 0;
}

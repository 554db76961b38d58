/*
 * Keeps registry keys and values in two SQLite tables and turns SQLite's result codes into
 * StoreStatus. The constructor opens the connection, in Create mode after making the file and
 * before making the tables; if a step fails, m_db stays null and the later calls report failure.
 * Queries run through Statement, which carries a binding error along to Step. CreateKey and
 * PutValue take several steps, so they hold a WriteTransaction that undoes everything unless
 * Commit succeeds.
 */
#include "settings/registry_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "settings/config_dir.h"

namespace wren {

namespace {

// NOCASE on the columns makes both the primary keys and the = comparisons ignore ASCII case, so
// "Software" and "SOFTWARE" are one key. The root column compares exactly. No foreign key ties a
// value to its key; PutValue checks that itself.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS registry_keys("
    "  root TEXT NOT NULL,"
    "  path TEXT NOT NULL COLLATE NOCASE,"
    "  PRIMARY KEY (root, path));"
    "CREATE TABLE IF NOT EXISTS registry_values("
    "  root TEXT NOT NULL,"
    "  key_path TEXT NOT NULL COLLATE NOCASE,"
    "  value_name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY (root, key_path, value_name));";

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Owns one prepared statement. The first error in preparing or binding clears m_ok, later binds
// are skipped and Step returns SQLITE_ERROR without running anything, so a chain of calls needs
// one check at its end.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        sqlite3_stmt* raw = nullptr;
        m_ok = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) == SQLITE_OK;
        m_stmt.reset(raw);
    }

    // SQLite binds a null pointer as NULL, so an empty text or blob needs a real pointer.
    Statement& Text(int index, std::string_view text) {
        if (m_ok) {
            const char* p = text.empty() ? "" : text.data();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text need not outlive
            // this call.
            m_ok = sqlite3_bind_text(m_stmt.get(), index, p, static_cast<int>(text.size()),
                                     SQLITE_TRANSIENT) == SQLITE_OK;
        }
        return *this;
    }
    Statement& Int(int index, int64_t value) {
        if (m_ok) m_ok = sqlite3_bind_int64(m_stmt.get(), index, value) == SQLITE_OK;
        return *this;
    }
    Statement& Blob(int index, const uint8_t* data, size_t size) {
        if (m_ok) {
            // A zero-length blob is not NULL, so an empty value meets the column's NOT NULL rule.
            int rc = size == 0 ? sqlite3_bind_zeroblob(m_stmt.get(), index, 0)
                               : sqlite3_bind_blob(m_stmt.get(), index, data,
                                                   static_cast<int>(size), SQLITE_TRANSIENT);
            m_ok = rc == SQLITE_OK;
        }
        return *this;
    }

    // SQLITE_ROW, SQLITE_DONE, or an error code.
    int Step() { return m_ok ? sqlite3_step(m_stmt.get()) : SQLITE_ERROR; }
    sqlite3_stmt* get() const { return m_stmt.get(); }

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
    };
    std::unique_ptr<sqlite3_stmt, Finalizer> m_stmt;
    bool m_ok = false;
};

// A write transaction that is rolled back unless committed. IMMEDIATE takes the write lock at
// the start, so two writers queue on the busy timeout instead of failing on an upgrade.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db) : m_db(db), m_open(Exec(db, "BEGIN IMMEDIATE")) {}
    ~WriteTransaction() {
        // After some errors, such as a full disk, SQLite may have rolled back by itself.
        // Autocommit is then on again and there is nothing left to undo.
        if (m_open && !sqlite3_get_autocommit(m_db)) Exec(m_db, "ROLLBACK");
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    bool IsOpen() const { return m_open; }
    bool Commit() {
        // m_open stays true when COMMIT fails, so the destructor still rolls back a transaction
        // left open.
        if (!Exec(m_db, "COMMIT")) return false;
        m_open = false;
        return true;
    }

private:
    sqlite3* m_db;
    bool m_open;
};

// Makes the file ourselves so that it starts as 0600 whatever SQLite's default mode; SQLite
// gives its journal the same mode. An existing file (or anything else in its place) is left
// for SQLite to judge.
bool PrepareFile(const std::filesystem::path& file) {
    if (!EnsureDir(file.parent_path())) return false;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // EEXIST counts as success: the file was there before, or another program made it first.
    if (fd < 0) return errno == EEXIST;
    // The umask can take bits away from the mode given to open, so the mode is set again on the
    // descriptor.
    bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

// COLLATE NOCASE compares only up to a NUL, so "a\0x" and "a\0y" would be one name. The
// registry's names are texts without NULs: such a name is never stored and never found.
bool Storable(std::string_view name) {
    return name.find('\0') == std::string_view::npos;
}

// For SELECT only, where finishing without a row means nothing matched. Writes finish with
// SQLITE_DONE on success and compare against that themselves.
StoreStatus StepStatus(int rc) {
    if (rc == SQLITE_ROW) return StoreStatus::Ok;
    return rc == SQLITE_DONE ? StoreStatus::NotFound : StoreStatus::Failed;
}

}  // namespace

void RegistryStore::Closer::operator()(sqlite3* db) const noexcept {
    sqlite3_close_v2(db);
}

std::filesystem::path RegistryFilePath() {
    return ConfigDir() / "registry.sqlite";
}

RegistryStore::RegistryStore(Mode mode, bool durable) {
    const std::filesystem::path file = RegistryFilePath();
    if (mode == Mode::Create && !PrepareFile(file)) return;

    sqlite3* raw = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error, which keeps Existing mode from
    // creating one. A write-protected file may still open for reading only, which IsReadOnly
    // reports.
    int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    m_db.reset(raw);  // closed on every path, including a failed open
    if (rc != SQLITE_OK) {
        m_db.reset();
        return;
    }
    // Set before the first statement, since the schema statements below can meet a lock too.
    sqlite3_busy_timeout(m_db.get(), kBusyTimeoutMs);
    // The setting belongs to the connection and is not kept in the file, so each open sets it
    // again.
    const char* sync = durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL";
    if (!Exec(m_db.get(), sync) || (mode == Mode::Create && !Exec(m_db.get(), kSchema))) {
        m_db.reset();
    }
}

bool RegistryStore::IsReadOnly() const {
    return !m_db || sqlite3_db_readonly(m_db.get(), "main") != 0;
}

StoreStatus RegistryStore::FindKey(std::string_view root, std::string_view path) {
    if (!m_db) return StoreStatus::Failed;
    if (!Storable(path)) return StoreStatus::NotFound;
    Statement st(m_db.get(), "SELECT 1 FROM registry_keys WHERE root = ?1 AND path = ?2");
    StoreStatus status = StepStatus(st.Text(1, root).Text(2, path).Step());
    // The root needs no row, but a store without its tables still fails.
    if (path.empty() && status == StoreStatus::NotFound) return StoreStatus::Ok;
    return status;
}

bool RegistryStore::CreateKey(std::string_view root, std::string_view path) {
    if (!m_db || !Storable(path)) return false;
    WriteTransaction tx(m_db.get());
    if (!tx.IsOpen()) return false;
    // Each pass extends the key to the next backslash: "Software\Velmora\GPS" gives "Software",
    // "Software\Velmora", then the whole path, when find returns npos and ends the loop.
    for (size_t end = 0; end != std::string_view::npos;) {
        end = path.find('\\', end + 1);
        std::string_view key = path.substr(0, end);
        // Only an empty path gets here; nothing is inserted and the empty transaction commits.
        if (key.empty()) continue;
        // OR IGNORE keeps an existing row, along with the spelling it was first created with.
        Statement st(m_db.get(),
                     "INSERT OR IGNORE INTO registry_keys (root, path) VALUES (?1, ?2)");
        // Returning here rolls back the parent keys inserted so far, so no partial chain remains.
        if (st.Text(1, root).Text(2, key).Step() != SQLITE_DONE) return false;
    }
    return tx.Commit();
}

StoreStatus RegistryStore::GetValue(std::string_view root, std::string_view path,
                                    std::string_view name, uint32_t& type,
                                    std::vector<uint8_t>& data) {
    if (!m_db) return StoreStatus::Failed;
    if (!Storable(path) || !Storable(name)) return StoreStatus::NotFound;
    Statement st(m_db.get(),
                 "SELECT type, data FROM registry_values"
                 " WHERE root = ?1 AND key_path = ?2 AND value_name = ?3");
    StoreStatus status = StepStatus(st.Text(1, root).Text(2, path).Text(3, name).Step());
    if (status != StoreStatus::Ok) return status;
    type = static_cast<uint32_t>(sqlite3_column_int64(st.get(), 0));
    // The pointer belongs to the statement and is null for an empty blob, so the bytes are copied
    // out while st is alive.
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(st.get(), 1));
    const int size = sqlite3_column_bytes(st.get(), 1);
    if (bytes && size > 0) {
        data.assign(bytes, bytes + size);
    } else {
        data.clear();
    }
    return StoreStatus::Ok;
}

StoreStatus RegistryStore::PutValue(std::string_view root, std::string_view path,
                                    std::string_view name, uint32_t type, const uint8_t* data,
                                    size_t size) {
    if (!m_db || !Storable(name)) return StoreStatus::Failed;
    WriteTransaction tx(m_db.get());
    if (!tx.IsOpen()) return StoreStatus::Failed;
    // Checked inside the transaction, on the same connection: no other writer can remove the key
    // before the insert. A path holding a NUL comes back as NotFound.
    StoreStatus key = FindKey(root, path);
    if (key != StoreStatus::Ok) return key;
    // REPLACE puts a new row in place of an old one with the same name, so type and data change
    // together.
    Statement st(m_db.get(),
                 "INSERT OR REPLACE INTO registry_values (root, key_path, value_name, type, data)"
                 " VALUES (?1, ?2, ?3, ?4, ?5)");
    st.Text(1, root).Text(2, path).Text(3, name).Int(4, type).Blob(5, data, size);
    if (st.Step() != SQLITE_DONE) return StoreStatus::Failed;
    return tx.Commit() ? StoreStatus::Ok : StoreStatus::Failed;
}

StoreStatus RegistryStore::DeleteValue(std::string_view root, std::string_view path,
                                       std::string_view name) {
    if (!m_db) return StoreStatus::Failed;
    if (!Storable(path) || !Storable(name)) return StoreStatus::NotFound;
    Statement st(m_db.get(),
                 "DELETE FROM registry_values"
                 " WHERE root = ?1 AND key_path = ?2 AND value_name = ?3");
    if (st.Text(1, root).Text(2, path).Text(3, name).Step() != SQLITE_DONE) {
        return StoreStatus::Failed;
    }
    // DELETE finishes with SQLITE_DONE whether or not a row matched, so the change count decides
    // between Ok and NotFound.
    return sqlite3_changes(m_db.get()) > 0 ? StoreStatus::Ok : StoreStatus::NotFound;
}

}  // namespace wren

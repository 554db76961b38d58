#pragma once
// CIni: reads values from an INI file by the rules of the platform's private-profile reader:
// section and key names match without regard to case, blanks around names and values are
// dropped, a key present with an empty value gives an empty text, and the default is used only
// when the key itself is missing. Values of any length are read whole. The file is never written.
//
// The file is read once, at the first value asked for, through the checked open: a regular file
// of at most kMaxIniBytes, taken without blocking. Anything else (a FIFO, a device, a folder, a
// larger file) counts as no file at all, and Check() says why.
//
// The reader underneath is a pure function on the file's text, so malformed input can be tried
// without files: FindIniValue and IniToInt.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "files/local_file.h"

namespace wren {

// A settings file holds a few short lines; anything larger is not one.
inline constexpr long long kMaxIniBytes = 1024 * 1024;

// The value of key in section of an INI text; false when no section of that name holds the key.
// A UTF-8 byte-order mark at the start of the text is no part of its first line.
bool FindIniValue(std::string_view text, std::string_view section, std::string_view key,
                  std::string* value);

// The unsigned-long conversion of a 32-bit platform, as a signed 32-bit result: leading white
// space skipped, an optional sign, then digits of the base (2, 8 or 16; any other base means 10;
// base 16 takes an optional 0x) up to the first other character. No digit gives 0; a magnitude
// beyond 32 bits gives 0xFFFFFFFF; a minus sign negates modulo 2^32.
int32_t IniToInt(std::string_view text, int base);

class CIni {
public:
    CIni() = default;
    virtual ~CIni() = default;
    CIni(const CIni&) = delete;
    CIni& operator=(const CIni&) = delete;

    // Replaces the stored path by a copy of path; a null path empties it. The file is read anew.
    void SetPathName(const char* path) {
        m_path = path ? path : "";
        m_read = false;
    }
    const std::string& GetPathName() const { return m_path; }

    // The value, or def when the key is missing or the file cannot be read.
    std::string GetString(const char* section, const char* key, const char* def) const;
    // The value's first 64 characters converted by IniToInt; def when the value is empty or the
    // key is missing.
    int32_t GetInt(const char* section, const char* key, int32_t def, int base) const;

    // How the file was found: Usable or Empty when its text is read, else why it counts as no
    // file (with the errno for Missing and Unreadable).
    FileCheck Check() const {
        Read();
        return m_check;
    }
    int Error() const {
        Read();
        return m_error;
    }
    // The permission bits of the file read (0 when none was), as they were when it was read.
    mode_t Mode() const {
        Read();
        return m_mode;
    }
    // Whether the key is there, with any value.
    bool Has(const char* section, const char* key) const;

private:
    void Read() const;

    std::string m_path;
    mutable bool m_read = false;
    mutable std::string m_text;
    mutable FileCheck m_check = FileCheck::Missing;
    mutable int m_error = 0;
    mutable mode_t m_mode = 0;
};

}  // namespace wren

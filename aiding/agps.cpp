/*
 * Holds two steps the aiding operations share: vetting the ephemeris file's name and turning a
 * failure into a recorded cause plus a status code.
 */
#include "aiding/agps.h"

#include <utility>

#include "aiding/ftp_settings.h"

namespace wren {

bool CAgps::EphemerisNameUsable(AgpsCause* cause) const {
    if (!IsPlainFileName(m_settings.ephemerisFile)) {
        cause->fault = AgpsFault::NameNotPlain;
        return false;
    }
    // The cause keeps this pointer, not a copy of the text.
    if (const char* own = OwnFileNamed(m_settings.ephemerisFile)) {
        cause->fault = AgpsFault::NameOwnFile;
        cause->ownFile = own;
        return false;
    }
    return true;
}

bool CAgps::Fail(int code, AgpsCause cause) {
    // Without a port the cause keeps the port and baud it came with, 0 by default.
    if (const CSerialPort* port = m_link.Port()) {
        cause.port = port->PortNumber();
        cause.baud = port->BaudRate();
    }
    m_cause = std::move(cause);
    m_link.AgpsMsgEvent.Fire(code);
    return false;
}

}  // namespace wren

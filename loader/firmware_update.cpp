/*
 * Keeps the failure record that the download stages share and raises their codes.
 */
#include "loader/firmware_update.h"

#include "receiver/link.h"

namespace wren {

void CFirmwareUpdate::ResetCause() {
    m_cause = {};
    m_link.ForgetRateChange();
}

bool CFirmwareUpdate::Fail(int code, LoaderCause cause) {
    if (const CSerialPort* port = m_link.Port()) {
        cause.port = port->PortNumber();
        cause.baud = port->BaudRate();
    }
    // Stored before the event fires, so a handler already finds this failure's cause.
    m_cause = cause;
    if (code != 0) m_link.BinaryMsgEvent.Fire(code);
    return false;
}

}  // namespace wren

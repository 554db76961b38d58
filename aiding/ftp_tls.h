#pragma once
// FTP over explicit TLS for the ephemeris download (FTP.ini's TLS = yes): what is set on the
// libcurl handle, and what a failure under TLS was. The certificate checks are libcurl's, on the
// control and the data connection alike; a verify callback beside them only records what they
// saw, so that a refusal can say who issued the certificate or which names it holds.
//
// Threads: the transfer's own; TlsSeen is written while the transfer runs and read after it.
#include <curl/curl.h>

#include <string>

#include "aiding/agps_cause.h"

namespace wren {

// What the certificate check saw during one transfer.
struct TlsSeen {
    bool chainRefused = false;
    std::string verifyError;  // the check's own words for the first refusal
    std::string issuer;       // who issued the certificate it refused
    std::string names;        // the names the server's own certificate holds, comma-separated
};

// TLS on the login and on the data, or no transfer: AUTH TLS before USER, the certificate
// verified against caFile (the system's store when it is empty) and the host name checked, the
// control connection's TLS session reused on the data connection. seen must outlive the transfer.
void UseTls(CURL* curl, const std::string& caFile, TlsSeen* seen);

// What TLS had to do with a transfer under TLS = yes that failed with rc, the server's last
// reply being reply and received the data bytes that came: None when it failed for another
// reason.
TlsFault ClassifyTlsFailure(CURLcode rc, const std::string& reply, long long received,
                            const TlsSeen& seen);

}  // namespace wren

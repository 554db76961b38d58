#include "aiding/ftp_tls.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace wren {

namespace {

constexpr size_t kMaxNameChars = 200;  // of a name from a certificate, which the server chose
constexpr int kMaxCertNames = 8;       // names looked at in one certificate

// text as a bounded line: a certificate is the server's to write.
std::string Printable(const char* data, size_t len) {
    std::string text;
    for (size_t i = 0; i < len && text.size() < kMaxNameChars; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        text += (c < 0x20 || c >= 0x7F) ? '?' : static_cast<char>(c);
    }
    return text;
}

std::string NameText(const X509_NAME* name) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0) return {};
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return len > 0 ? Printable(data, static_cast<size_t>(len)) : std::string();
}

// The DNS names and IP addresses the certificate is for; its subject when it lists none.
std::string CertNames(X509* cert) {
    std::string names;
    auto add = [&names](const std::string& name) {
        if (!name.empty() && names.size() < kMaxNameChars) {
            names += (names.empty() ? "" : ", ") + name;
        }
    };
    auto* sans =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    const int count = sans ? sk_GENERAL_NAME_num(sans) : 0;
    for (int i = 0; i < count && i < kMaxCertNames; ++i) {
        const GENERAL_NAME* n = sk_GENERAL_NAME_value(sans, i);
        int type = 0;
        const auto* value = static_cast<const ASN1_STRING*>(GENERAL_NAME_get0_value(n, &type));
        const auto* bytes = reinterpret_cast<const char*>(ASN1_STRING_get0_data(value));
        const int len = ASN1_STRING_length(value);
        if (type == GEN_DNS) {
            add(Printable(bytes, static_cast<size_t>(len)));
        } else if (type == GEN_IPADD && (len == 4 || len == 16)) {
            char text[INET6_ADDRSTRLEN] = {};
            if (::inet_ntop(len == 4 ? AF_INET : AF_INET6, bytes, text, sizeof text)) add(text);
        }
    }
    GENERAL_NAMES_free(sans);
    return names.empty() ? NameText(X509_get_subject_name(cert)) : names;
}

// OpenSSL's verdict on each certificate of the chain, unchanged; recorded on the way.
int OnVerify(int ok, X509_STORE_CTX* store) {
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* seen = ssl ? static_cast<TlsSeen*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    if (!seen || !cert) return ok;
    if (X509_STORE_CTX_get_error_depth(store) == 0) seen->names = CertNames(cert);
    if (!ok && !seen->chainRefused) {
        seen->chainRefused = true;
        seen->verifyError = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
        seen->issuer = NameText(X509_get_issuer_name(cert));
    }
    return ok;
}

// Called for each TLS connection, the control's and the data's, before its handshake.
CURLcode OnSslContext(CURL*, void* context, void* user) {
    auto* ctx = static_cast<SSL_CTX*>(context);
    // A client that checks with a callback of its own keeps it: the names then go unrecorded,
    // and nothing about the check changes.
    if (SSL_CTX_get_verify_callback(ctx) != nullptr) return CURLE_OK;
    SSL_CTX_set_app_data(ctx, user);
    SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), OnVerify);
    return CURLE_OK;
}

bool MentionsReuse(const std::string& reply) {
    std::string folded;
    for (char c : reply) folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return folded.find("reuse") != std::string::npos;
}

}  // namespace

void UseTls(CURL* c, const std::string& caFile, TlsSeen* seen) {
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Servers that require it refuse a data connection that starts a TLS session of its own.
    curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 1L);
    if (!caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, seen);
}

TlsFault ClassifyTlsFailure(CURLcode rc, const std::string& reply, long long received,
                            const TlsSeen& seen) {
    switch (rc) {
        case CURLE_OK:
            return TlsFault::None;
        case CURLE_USE_SSL_FAILED:
            return TlsFault::NotOffered;
        case CURLE_SSL_CACERT_BADFILE:
            return TlsFault::CaFile;
        case CURLE_PEER_FAILED_VERIFICATION:
            // The chain passed, so what libcurl refused is the name.
            return seen.chainRefused ? TlsFault::Untrusted : TlsFault::NameMismatch;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_INITFAILED:
            return MentionsReuse(reply) ? TlsFault::ReuseRefused : TlsFault::Handshake;
        case CURLE_PARTIAL_FILE:
            // A server that requires the login's TLS session on the data connection closes one
            // that does not reuse it before the first byte; libcurl sees a short transfer and
            // does not wait for the reply that says why.
            return received == 0 || MentionsReuse(reply) ? TlsFault::ReuseRefused : TlsFault::None;
        default:
            return MentionsReuse(reply) && !reply.empty() && reply[0] >= '4'
                       ? TlsFault::ReuseRefused
                       : TlsFault::None;
    }
}

}  // namespace wren

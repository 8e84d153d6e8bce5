// The certificates a client's TLS connections are verified against: the
// system bundle libcurl would load, plus any extra CA certificates. libcurl
// (OpenSSL back end) loads its bundle into every TLS context it makes, and a
// context lives as long as its cached connection, so a client with several
// pooled handles held a parsed copy of the whole bundle per open connection
// (about 1.5 MB each). Here the bundle is parsed once, on the first TLS
// context, into one store that every context of the client shares
// (CURLOPT_SSL_CTX_FUNCTION).
#pragma once

#include <curl/curl.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace marlin::net::detail {

// Where the system's CA certificates are: a PEM bundle, a hashed folder, or
// both (empty: none).
struct CertificateLocations {
    std::string file;
    std::string folder;

    // libcurl's built-in defaults.
    static CertificateLocations of_libcurl();
};

class TrustStore {
public:
    // Reads every certificate of the extra PEM file, if one is named; fails
    // (with a reason) when the file cannot be read or holds none. The system
    // certificates are read later, on the first TLS context.
    static std::shared_ptr<TrustStore> create(CertificateLocations system, const std::string& extra_path,
                                              std::string& reason);

    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;
    ~TrustStore();

    // Gives a TLS context libcurl made the shared store; `self` is the
    // TrustStore.
    static CURLcode install(CURL* easy, void* ssl_ctx, void* self) noexcept;

private:
    TrustStore() = default;
    // Built once; null when OpenSSL cannot make a store.
    X509_STORE* store() noexcept;

    CertificateLocations system_;
    std::vector<X509*> extra_;
    std::once_flag built_;
    X509_STORE* store_ = nullptr;
};

}  // namespace marlin::net::detail

// Extra CA certificates trusted besides the system store. libcurl's CA file
// option replaces its default bundle, so instead the certificates are added
// to the store of every TLS context libcurl makes, after it has loaded the
// default bundle (CURLOPT_SSL_CTX_FUNCTION, OpenSSL back end).
#pragma once

#include <curl/curl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace marlin::net::detail {

class TrustAnchors {
public:
    // Reads every certificate of a PEM file; fails (with a reason) when the
    // file cannot be read or holds none.
    static std::shared_ptr<const TrustAnchors> load(const std::string& path, std::string& reason);

    TrustAnchors(const TrustAnchors&) = delete;
    TrustAnchors& operator=(const TrustAnchors&) = delete;
    ~TrustAnchors();

    // Adds the certificates to a TLS context libcurl made; `self` is the
    // TrustAnchors.
    static CURLcode add_to_context(CURL* easy, void* ssl_ctx, void* self) noexcept;

private:
    TrustAnchors() = default;
    std::vector<X509*> certificates_;
};

}  // namespace marlin::net::detail

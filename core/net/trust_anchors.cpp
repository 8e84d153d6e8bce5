#include "core/net/trust_anchors.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <fstream>
#include <iterator>

namespace marlin::net::detail {

std::shared_ptr<const TrustAnchors> TrustAnchors::load(const std::string& path, std::string& reason) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        reason = "the trust anchor file cannot be opened";
        return nullptr;
    }
    const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        reason = "the trust anchor file cannot be read";
        return nullptr;
    }
    std::shared_ptr<TrustAnchors> anchors(new TrustAnchors());
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) {
        reason = "out of memory";
        return nullptr;
    }
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        anchors->certificates_.push_back(cert);
    }
    BIO_free(bio);
    // The loop ends on the error "no more certificates"; anything else in
    // the queue would be stale for the next OpenSSL caller on this thread.
    ERR_clear_error();
    if (anchors->certificates_.empty()) {
        reason = "the trust anchor file holds no PEM certificate";
        return nullptr;
    }
    return anchors;
}

TrustAnchors::~TrustAnchors() {
    for (X509* cert : certificates_) X509_free(cert);
}

CURLcode TrustAnchors::add_to_context(CURL*, void* ssl_ctx, void* self) noexcept {
    const auto* anchors = static_cast<const TrustAnchors*>(self);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (store == nullptr) return CURLE_SSL_CERTPROBLEM;
    for (X509* cert : anchors->certificates_) {
        // libcurl may hand over a cached store that already holds the
        // certificate; adding it again is harmless.
        X509_STORE_add_cert(store, cert);
    }
    ERR_clear_error();
    return CURLE_OK;
}

}  // namespace marlin::net::detail

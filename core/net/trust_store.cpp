#include "core/net/trust_store.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <fstream>
#include <iterator>

namespace marlin::net::detail {

CertificateLocations CertificateLocations::of_libcurl() {
    CertificateLocations where;
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return where;
    char* file = nullptr;
    char* folder = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &file) == CURLE_OK && file != nullptr) where.file = file;
    if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder) == CURLE_OK && folder != nullptr) where.folder = folder;
    curl_easy_cleanup(easy);
    return where;
}

std::shared_ptr<TrustStore> TrustStore::create(CertificateLocations system, const std::string& extra_path,
                                               std::string& reason) {
    std::shared_ptr<TrustStore> trust(new TrustStore());
    trust->system_ = std::move(system);
    if (extra_path.empty()) return trust;
    std::ifstream file(extra_path, std::ios::binary);
    if (!file) {
        reason = "the trust anchor file cannot be opened";
        return nullptr;
    }
    const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        reason = "the trust anchor file cannot be read";
        return nullptr;
    }
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) {
        reason = "out of memory";
        return nullptr;
    }
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) trust->extra_.push_back(cert);
    BIO_free(bio);
    // The loop ends on the error "no more certificates"; anything else in
    // the queue would be stale for the next OpenSSL caller on this thread.
    ERR_clear_error();
    if (trust->extra_.empty()) {
        reason = "the trust anchor file holds no PEM certificate";
        return nullptr;
    }
    return trust;
}

TrustStore::~TrustStore() {
    for (X509* cert : extra_) X509_free(cert);
    X509_STORE_free(store_);
}

X509_STORE* TrustStore::store() noexcept {
    std::call_once(built_, [this] {
        X509_STORE* store = X509_STORE_new();
        if (store == nullptr) return;
        // A missing or unreadable system location leaves only what else is
        // trusted, so verification fails closed, as it did when libcurl
        // could not load its bundle.
        if (!system_.file.empty()) X509_STORE_load_file(store, system_.file.c_str());
        if (!system_.folder.empty()) X509_STORE_load_path(store, system_.folder.c_str());
        for (X509* cert : extra_) X509_STORE_add_cert(store, cert);
        ERR_clear_error();
        store_ = store;
    });
    return store_;
}

CURLcode TrustStore::install(CURL*, void* ssl_ctx, void* self) noexcept {
    X509_STORE* store = static_cast<TrustStore*>(self)->store();
    if (store == nullptr) return CURLE_OUT_OF_MEMORY;
    // The context takes a reference of its own: it may outlive the client.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
    return CURLE_OK;
}

}  // namespace marlin::net::detail

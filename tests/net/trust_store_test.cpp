// The certificates the TLS contexts of a client are verified against.
#include "core/net/trust_store.hpp"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/temp_folder.hpp"
#include "tests/support/test_ca.hpp"

namespace marlin::net::detail {
namespace {

using test::TestCa;

struct ContextFree {
    void operator()(SSL_CTX* p) const noexcept { SSL_CTX_free(p); }
};
using Context = std::unique_ptr<SSL_CTX, ContextFree>;

// Calls install directly with the argument order of libcurl's SSL context callback: handle,
// context, user pointer. The handle is null because no transfer exists here.
Context installed(TrustStore& trust) {
    Context context(SSL_CTX_new(TLS_client_method()));
    EXPECT_NE(context, nullptr);
    EXPECT_EQ(TrustStore::install(nullptr, context.get(), &trust), CURLE_OK);
    return context;
}

// Whether a server certificate chains to a certificate of the store.
bool trusts(X509_STORE* store, const TestCa& ca) {
    X509_STORE_CTX* check = X509_STORE_CTX_new();
    // The null last argument supplies no intermediate certificates, so the chain has to be built
    // from the server certificate and the store alone.
    X509_STORE_CTX_init(check, store, ca.server_certificate(), nullptr);
    const bool ok = X509_verify_cert(check) == 1;
    X509_STORE_CTX_free(check);
    return ok;
}

// The name a hashed certificate folder gives the CA certificate.
std::string hashed_name(const TestCa& ca) {
    // OpenSSL finds a CA in such a folder by file name, from the hash of the issuer name it looks
    // for. The name is that hash as eight zero-padded hex digits, then ".0" for the first
    // certificate with that hash.
    BIO* bio = BIO_new_mem_buf(ca.ca_pem().data(), static_cast<int>(ca.ca_pem().size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    char name[32];
    std::snprintf(name, sizeof name, "%08lx.0", cert != nullptr ? X509_subject_name_hash(cert) : 0UL);
    X509_free(cert);
    return name;
}

std::shared_ptr<TrustStore> make(CertificateLocations system, const std::string& extra = {}) {
    std::string reason;
    auto trust = TrustStore::create(std::move(system), extra, reason);
    EXPECT_NE(trust, nullptr) << reason;
    return trust;
}

TEST(TrustStore, EveryContextSharesOneStoreThatOutlivesTheClient) {
    const TestCa system_ca;
    const TestCa extra_ca;
    const TestCa stranger;
    auto trust = make({system_ca.ca_file().string(), ""}, extra_ca.ca_file().string());
    const Context first = installed(*trust);
    const Context second = installed(*trust);
    // SSL_CTX_get_cert_store lends the pointer without taking a reference, so store is usable only
    // while one of the two contexts lives. Equal pointers show that one store is shared, not two
    // with equal content.
    X509_STORE* store = SSL_CTX_get_cert_store(first.get());
    EXPECT_EQ(SSL_CTX_get_cert_store(second.get()), store);

    // A connection's context can stay cached after its client is gone.
    trust.reset();
    EXPECT_TRUE(trusts(store, system_ca));
    EXPECT_TRUE(trusts(store, extra_ca));
    // An unrelated CA has to fail, or the two checks above would also pass with a store that
    // accepts everything.
    EXPECT_FALSE(trusts(store, stranger));
}

TEST(TrustStore, SystemCertificatesComeFromABundleOrAHashedFolder) {
    const TestCa ca;
    const test_support::TempFolder folder;
    folder.write("hashed/" + hashed_name(ca), ca.ca_pem());
    struct Case {
        const char* name;
        CertificateLocations system;
        bool trusted;
    };
    // The last two rows still expect create to succeed, since make checks for a non-null result: a
    // system location that is missing or empty gives a store that does not trust the CA, not an
    // error.
    const Case cases[] = {
        {"bundle", {ca.ca_file().string(), ""}, true},
        {"hashed folder", {"", (folder / "hashed").string()}, true},
        {"missing bundle", {(folder / "none.pem").string(), ""}, false},
        {"no system location", {"", ""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto trust = make(c.system);
        const Context context = installed(*trust);
        EXPECT_EQ(trusts(SSL_CTX_get_cert_store(context.get()), ca), c.trusted);
    }
}

// Without them every connection to a real server would fail to verify.
TEST(TrustStore, LibcurlsSystemLocationsAreFound) {
    const CertificateLocations system = CertificateLocations::of_libcurl();
    // One of the two locations is enough; the check fails only when both are empty.
    EXPECT_FALSE(system.file.empty() && system.folder.empty());
}

}  // namespace
}  // namespace marlin::net::detail

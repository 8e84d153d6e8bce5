/*
 * Uses OpenSSL to make a P-256 certificate authority and one server certificate signed by it, or
 * loads such a set from PEM texts. Both constructors end by rendering the CA certificate to PEM
 * and writing it to a randomly named temporary file, which the destructor removes. The make and
 * read helpers return raw pointers that the caller owns; the constructors put them into the
 * unique_ptr members at once, so a later throw from check() still frees them.
 */
#include "test_ca.hpp"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <random>
#include <stdexcept>

namespace marlin::test {
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

EVP_PKEY* make_key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key generation");
    return key;
}

bool looks_like_ip(const std::string& name) {
    if (name.find(':') != std::string::npos) return true;
    for (char c : name) {
        if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
    }
    return !name.empty();
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context supplies the certificates from which values such as "hash" and "keyid:always"
    // are computed, so the subject's public key must be set before this runs.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, which is why ext is freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate. The signature covers the extensions, so callers add those first
// and sign last. A null issuer makes the certificate name itself as issuer, as a root does.
X509* make_certificate(EVP_PKEY* key, const std::string& common_name, X509* issuer, std::chrono::seconds validity) {
    X509* cert = X509_new();
    check(cert != nullptr, "certificate");
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    unsigned char serial_bytes[16];
    RAND_bytes(serial_bytes, sizeof serial_bytes);
    // With the top bit clear, DER needs no extra leading zero byte to keep the serial positive, so
    // it fits in 16 bytes.
    serial_bytes[0] &= 0x7F;
    BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert));
    BN_free(serial);
    // Starting an hour in the past tolerates a peer whose clock runs slightly behind. Both times
    // are offsets from now, so a validity of 48 hours gives a span of 49.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(validity.count()));
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Marlin tests"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    return cert;
}

// Takes ownership of the BIO. The data pointer refers to the BIO's own memory, so the text is
// copied before the BIO is freed.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return pem;
}

std::string to_pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    return bio_text(bio);
}

std::string key_pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    return bio_text(bio);
}

X509* read_certificate(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    // Freed before the check, so that a throw does not leak the BIO.
    BIO_free(bio);
    check(cert != nullptr, "reading a certificate");
    return cert;
}

EVP_PKEY* read_key(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    check(key != nullptr, "reading a key");
    return key;
}

// X509_cmp_time gives 1 when the expiry is later than the given time, -1 when it is earlier or
// equal, and 0 on error. An unreadable time therefore counts as not lasting.
bool lasts(X509* cert, std::chrono::seconds margin) {
    time_t at = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + margin);
    return X509_cmp_time(X509_get0_notAfter(cert), &at) > 0;
}

}  // namespace

std::vector<std::string> TestCa::default_names() {
    return {"localhost", "storage.test", "*.storage.test", "api.test", "127.0.0.1", "::1"};
}

TestCa::TestCa(const std::vector<std::string>& server_names, std::chrono::seconds validity) {
    ca_key_.reset(make_key());
    ca_cert_.reset(make_certificate(ca_key_.get(), "Marlin test CA", nullptr, validity));
    X509* ca = ca_cert_.get();
    add_extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must come before the server certificate is built, whose authority key identifier is taken
    // from this extension.
    add_extension(ca, ca, NID_subject_key_identifier, "hash");
    check(X509_sign(ca, ca_key_.get(), EVP_sha256()) > 0, "CA signature");

    server_key_.reset(make_key());
    server_cert_.reset(
        make_certificate(server_key_.get(), server_names.empty() ? "localhost" : server_names.front(), ca, validity));
    X509* server = server_cert_.get();
    std::string san;
    for (const std::string& n : server_names) {
        if (!san.empty()) san += ",";
        san += (looks_like_ip(n) ? "IP:" : "DNS:") + n;
    }
    add_extension(server, ca, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(server, ca, NID_key_usage, "critical,digitalSignature");
    add_extension(server, ca, NID_ext_key_usage, "serverAuth");
    add_extension(server, ca, NID_subject_key_identifier, "hash");
    add_extension(server, ca, NID_authority_key_identifier, "keyid:always");
    if (!san.empty()) add_extension(server, ca, NID_subject_alt_name, san);
    check(X509_sign(server, ca_key_.get(), EVP_sha256()) > 0, "server signature");

    ca_pem_ = to_pem(ca);
    write_ca_file();
}

TestCa::TestCa(const TestCaPem& pem) {
    ca_cert_.reset(read_certificate(pem.ca_certificate));
    ca_key_.reset(read_key(pem.ca_key));
    server_cert_.reset(read_certificate(pem.server_certificate));
    server_key_.reset(read_key(pem.server_key));
    check(X509_check_private_key(server_cert_.get(), server_key_.get()) == 1, "the server key fits its certificate");
    ca_pem_ = to_pem(ca_cert_.get());
    write_ca_file();
}

TestCaPem TestCa::pem() const {
    return {ca_pem_, key_pem(ca_key_.get()), to_pem(server_cert_.get()), key_pem(server_key_.get())};
}

bool TestCa::valid_for(std::chrono::seconds margin) const {
    return lasts(ca_cert_.get(), margin) && lasts(server_cert_.get(), margin);
}

void TestCa::write_ca_file() {
    std::random_device random;
    const std::string file_name = "marlin-test-ca-" + std::to_string(random()) + std::to_string(random()) + ".pem";
    ca_file_ = std::filesystem::temp_directory_path() / file_name;
    std::ofstream out(ca_file_, std::ios::binary | std::ios::trunc);
    out << ca_pem_;
    // Closing flushes the buffer, so the check below also sees errors from the final write.
    out.close();
    check(static_cast<bool>(out), "CA file");
}

TestCa::~TestCa() {
    std::error_code ignored;
    std::filesystem::remove(ca_file_, ignored);
}

const TestCa& TestCa::shared() {
    // Initialisation of a local static is thread-safe, and its destructor removes the CA file at
    // normal program exit.
    static const TestCa kCa;
    return kCa;
}

}  // namespace marlin::test

// A certificate authority made at test time, with one server certificate
// for the names the test servers answer to. The CA certificate is written
// to a temporary PEM file that clients trust as an extra trust anchor.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace marlin::test {

class TestCa {
public:
    // DNS names and IP addresses of the server certificate by default.
    static std::vector<std::string> default_names();

    // Names are DNS names, or IPv4/IPv6 addresses (written plainly).
    explicit TestCa(const std::vector<std::string>& server_names = default_names());
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;
    ~TestCa();

    // One CA for the whole test program, made on first use.
    static const TestCa& shared();

    // The CA certificate as PEM, and the temporary file that holds it.
    const std::string& ca_pem() const noexcept { return ca_pem_; }
    const std::filesystem::path& ca_file() const noexcept { return ca_file_; }

    X509* server_certificate() const noexcept { return server_cert_.get(); }
    EVP_PKEY* server_key() const noexcept { return server_key_.get(); }

private:
    struct X509Free {
        void operator()(X509* p) const noexcept { X509_free(p); }
    };
    struct KeyFree {
        void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
    };
    std::unique_ptr<EVP_PKEY, KeyFree> ca_key_;
    std::unique_ptr<X509, X509Free> ca_cert_;
    std::unique_ptr<EVP_PKEY, KeyFree> server_key_;
    std::unique_ptr<X509, X509Free> server_cert_;
    std::string ca_pem_;
    std::filesystem::path ca_file_;
};

}  // namespace marlin::test

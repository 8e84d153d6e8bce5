// A certificate authority made at test time, with one server certificate
// for the names the test servers answer to. The CA certificate is written
// to a temporary PEM file that clients trust as an extra trust anchor.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace marlin::test {

// A CA and its server certificate as PEM texts, keys included, for a
// server that keeps them between runs.
struct TestCaPem {
    std::string ca_certificate;
    std::string ca_key;
    std::string server_certificate;
    std::string server_key;
};

class TestCa {
public:
    // DNS names and IP addresses of the server certificate by default.
    static std::vector<std::string> default_names();
    // How long the certificates of a test CA are valid.
    static constexpr std::chrono::seconds kDefaultValidity = std::chrono::hours(48);

    // Names are DNS names, or IPv4/IPv6 addresses (written plainly).
    explicit TestCa(const std::vector<std::string>& server_names = default_names(),
                    std::chrono::seconds validity = kDefaultValidity);
    // The CA kept in `pem`; throws when a part does not read.
    explicit TestCa(const TestCaPem& pem);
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

    TestCaPem pem() const;
    // True while both certificates stay valid for at least `margin` more.
    bool valid_for(std::chrono::seconds margin) const;

private:
    void write_ca_file();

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

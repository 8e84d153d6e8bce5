// The demo's CA and server certificate, its manifest signing key and its
// release signing key: made on the first run, kept in the demo folder and
// read back by every later one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "demo_layout.hpp"
#include "manifest_signing.hpp"
#include "minisign_signer.hpp"
#include "test_ca.hpp"

namespace marlin::demo {

struct DemoKeys {
    std::unique_ptr<test::TestCa> ca;
    std::unique_ptr<test_support::TestSigningKey> manifest;
    std::unique_ptr<test_support::MinisignSigner> release;
};

// The names the server certificate is made for.
std::vector<std::string> server_names();

// Reads the keys of `folder`, making (and keeping) each one that is
// missing; certificates that end within a week are made again.
DemoKeys prepare_keys(const DemoFolder& folder);
// Reads the keys of `folder`; throws when one is missing.
DemoKeys read_keys(const DemoFolder& folder);

}  // namespace marlin::demo

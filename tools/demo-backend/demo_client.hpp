// The demo's game client: the stand-in game client as the start file, the
// other files the client layout requires, and a few hundred more in the
// usual folders. Some travel as zstd objects and some through the storage
// host, so that a download shows every way a file can come.
//
// The same stand-in makes the same client, byte for byte, and so the same
// manifest and signature: running init again changes nothing a launcher
// has already installed.
#pragma once

#include <string>
#include <vector>

#include "core/models/manifest_records.hpp"
#include "demo_layout.hpp"
#include "manifest_signing.hpp"

namespace marlin::demo {

struct ClientObject {
    // The SHA-256 of `bytes`: what the channel serves it under.
    std::string digest;
    std::string bytes;
    // Handed to the storage host by a redirect.
    bool via_storage = false;
};

struct DemoClient {
    models::Manifest manifest;
    std::vector<ClientObject> objects;
};

// The client around `stand_in` (the stand-in game client's program).
DemoClient make_client(const std::string& stand_in);

// Writes the signed manifest and the objects into the folder's channel,
// dropping objects of an earlier client.
void publish_client(const DemoFolder& folder, const DemoClient& client, const test_support::TestSigningKey& key);

}  // namespace marlin::demo

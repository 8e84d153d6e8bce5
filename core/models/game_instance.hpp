// Instance: one game client that the launcher started and that may still
// run, as listed under "instances" in the configuration file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace marlin::models {

struct Instance {
    // The launch key: the game account's identifier in lower case, or a
    // fresh run identifier when the launch had no account.
    std::string gameAccountId;
    // Empty when the launch had no login.
    std::string login;
    std::uint32_t pid = 0;
    // The process's creation time as a FILETIME (100 ns units since
    // 1601-01-01 UTC); with `pid` it identifies the process.
    std::uint64_t createdAt = 0;
    // Set once the client's window was confirmed.
    bool presenceReady = false;

    static constexpr auto json_record() {
        return json::record<Instance>("struct Instance", json::required("gameAccountId", &Instance::gameAccountId),
                                      json::required("login", &Instance::login), json::required("pid", &Instance::pid),
                                      json::required("createdAt", &Instance::createdAt),
                                      json::defaulted("presenceReady", &Instance::presenceReady));
    }

    // One element; a missing required key, a repeated key, a wrong type or
    // a number out of range fails.
    static json::Expected<Instance> deserialize(json::Cursor c) { return json::read_record<Instance>(c); }
    // The array; one bad element fails the whole list.
    static json::Expected<std::vector<Instance>> read_list(json::Cursor c) { return c.read<std::vector<Instance>>(); }
    void serialize(json::Writer& writer) const { json::write_record(writer, *this); }

    friend bool operator==(const Instance&, const Instance&) = default;
};

}  // namespace marlin::models

/*
 * Gives the update's phase its name on the wire and writes the status record as one JSON object
 * for the page.
 */
#include "core/self_update/self_update_status.hpp"

#include "core/json/writer.hpp"

namespace marlin::self_update {

std::string_view to_string(SelfUpdatePhase phase) noexcept {
    switch (phase) {
        // The switch has no default, so a compiler can warn when a new phase lacks a name.
        case SelfUpdatePhase::idle: return "idle";
        case SelfUpdatePhase::checking: return "checking";
        case SelfUpdatePhase::downloading: return "downloading";
        case SelfUpdatePhase::ready: return "ready";
        case SelfUpdatePhase::installing: return "installing";
        case SelfUpdatePhase::current: return "current";
        case SelfUpdatePhase::error: return "error";
    }
    // Reached by a value outside the enumerators, which the underlying byte can hold.
    return "error";
}

void SelfUpdateStatus::serialize(json::Writer& w) const {
    w.begin_object();
    w.key("revision").integer(revision);
    w.key("phase").string(to_string(phase));
    w.key("version");
    // An absent version is written as null, so the key is there in every phase.
    if (version) {
        w.string(*version);
    } else {
        w.null();
    }
    w.key("downloaded").integer(downloaded);
    w.key("total");
    if (total) {
        w.integer(*total);
    } else {
        w.null();
    }
    ErrorRecord::serialize_optional_field(w, error);
    w.end_object();
}

}  // namespace marlin::self_update

/*
 * A one-shot timer that every page message starts afresh, so the trim runs only after a full quiet
 * spell.
 */
#include "core/framework/quiet_trim.hpp"

#include "core/platform/allocator.hpp"

namespace marlin::framework {

QuietTrim::~QuietTrim() {
    if (source_ != 0) g_source_remove(source_);
}

void QuietTrim::activity() {
    if (source_ != 0) g_source_remove(source_);
    source_ = g_timeout_add_seconds(seconds_, &QuietTrim::fire, this);
}

gboolean QuietTrim::fire(gpointer self) {
    auto* trim = static_cast<QuietTrim*>(self);
    // The source ends with this call; a kept id would have the next activity() or the destructor
    // remove a source that no longer exists.
    trim->source_ = 0;
    platform::give_back_free_memory();
    return G_SOURCE_REMOVE;
}

}  // namespace marlin::framework

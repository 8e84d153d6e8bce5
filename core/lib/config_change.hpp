// One change of an edition's stored configuration, made under its lock: the
// field takes its new value, the record is saved, and a failed save puts
// the old value back, so that memory and file keep agreeing.
#pragma once

#include <utility>

#include "core/game/game_manager.hpp"
#include "core/models/error_record.hpp"

namespace marlin::lib {

// `field` lies inside `config`, the record locked from `manager`.
template <class T, class U>
Result<void> save_change(const game::GameManager& manager, game::Config& config, T& field, U&& value) {
    T previous = std::exchange(field, std::forward<U>(value));
    Result<void> saved = manager.save_config(config);
    if (!saved) field = std::move(previous);
    return saved;
}

}  // namespace marlin::lib

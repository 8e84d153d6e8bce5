// The shared services of the running launcher, one per type. Start-up
// inserts each once; nothing is ever removed or replaced, so a reference
// handed out stays good until the process ends.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>

#include "core/models/error_record.hpp"

namespace marlin::lib {

class ServiceRegistry {
public:
    // False (and `service` dropped) when a service of this type is there
    // already: the first registration stays.
    template <class T>
    bool insert(std::shared_ptr<T> service) {
        std::lock_guard lock(mutex_);
        return services_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(service))).second;
    }

    template <class T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto it = services_.find(std::type_index(typeid(T)));
        return it == services_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> services_;
};

}  // namespace marlin::lib

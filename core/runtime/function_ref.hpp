// Non-owning reference to a callable, for parameters that are only called
// during the call they are passed to (waits take their readiness test this
// way, so that a virtual interface can accept any lambda without allocating).
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace marlin::runtime {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
                 std::is_invocable_r_v<R, std::remove_reference_t<F>&, Args...>)
    FunctionRef(F&& f) noexcept  // NOLINT: implicit by design, like a plain function pointer
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, Args... args) -> R {
              return std::invoke(*static_cast<std::remove_reference_t<F>*>(object), std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

}  // namespace marlin::runtime

// Runs one task per item with a cap on how many run at once; the first
// failure to be collected stops the rest.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/runtime/cancel_token.hpp"
#include "core/runtime/join_error.hpp"
#include "core/runtime/task_set.hpp"

namespace marlin::runtime {

namespace detail {

template <class R>
struct IsExpected : std::false_type {};
template <class V, class E>
struct IsExpected<std::expected<V, E>> : std::true_type {};

}  // namespace detail

// The first failure: an item's own error, or a task that threw or never ran.
template <class E>
using BoundedFailure = std::variant<E, JoinError>;

// Calls fn(item, token) for every item on the task pool, at most `limit` at
// once (0 counts as 1), starting them in item order. fn returns
// std::expected<V, E>. At the first failure collected (an error, a throw),
// no further item is started, the running ones are aborted through their
// token and waited for, and that failure is returned; a cancelled `cancel`
// stops the run the same way (JoinError cancelled, unless a failure came
// first). Otherwise the values come back in item order. Each task gets its
// own copy of `fn`.
template <class Item, class Fn, class R = std::invoke_result_t<Fn&, Item&&, const CancelToken&>,
          class V = typename R::value_type, class E = typename R::error_type>
    requires detail::IsExpected<R>::value
auto run_bounded(std::vector<Item> items, std::size_t limit, Fn fn, const CancelToken& cancel = CancelToken::none())
    -> std::expected<std::conditional_t<std::is_void_v<V>, void, std::vector<V>>, BoundedFailure<E>> {
    using Slot = std::conditional_t<std::is_void_v<V>, std::monostate, std::optional<V>>;
    using Done = std::pair<std::size_t, R>;
    if (limit == 0) limit = 1;

    TaskSet<Done> set(cancel);
    std::vector<Slot> values(items.size());
    std::optional<BoundedFailure<E>> failure;
    const auto fail = [&](BoundedFailure<E>&& f) {
        if (failure) return;
        failure = std::move(f);
        set.abort_all();
    };

    std::size_t next = 0;
    for (;;) {
        while (!failure && next < items.size() && set.size() < limit) {
            if (cancel.is_cancelled()) {
                fail(BoundedFailure<E>(std::in_place_index<1>, JoinError::cancel()));
                break;
            }
            set.spawn([fn, index = next, item = std::move(items[next])](const CancelToken& token) mutable {
                return Done(index, fn(std::move(item), token));
            });
            ++next;
        }
        auto finished = set.join_next();
        if (!finished) break;
        if (failure) continue;  // draining after a failure
        if (!*finished) {
            fail(BoundedFailure<E>(std::in_place_index<1>, std::move(finished->error())));
            continue;
        }
        auto& [index, result] = **finished;
        if (!result) {
            fail(BoundedFailure<E>(std::in_place_index<0>, std::move(result.error())));
            continue;
        }
        if constexpr (!std::is_void_v<V>) values[index].emplace(std::move(*result));
    }
    if (failure) return std::unexpected(std::move(*failure));

    if constexpr (std::is_void_v<V>) {
        return {};
    } else {
        std::vector<V> out;
        out.reserve(values.size());
        for (auto& v : values) out.push_back(std::move(*v));
        return out;
    }
}

}  // namespace marlin::runtime

// models::Boxed<T>: an optional value kept out of line, one pointer wide.
// For the rarely present members of records held by the hundred thousand
// (a std::optional holds the whole value's room in every record). It reads
// like a std::optional: copies copy the value, comparison is by value, and
// the JSON record descriptions take it as an optional field.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace marlin::models {

template <class T>
class Boxed {
public:
    using value_type = T;

    Boxed() noexcept = default;
    Boxed(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor): like std::optional
    Boxed(T value) : held_(std::make_unique<T>(std::move(value))) {}  // NOLINT(google-explicit-constructor)
    Boxed(const Boxed& other) : held_(other.held_ ? std::make_unique<T>(*other.held_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other) held_ = other.held_ ? std::make_unique<T>(*other.held_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(std::nullopt_t) noexcept {
        held_.reset();
        return *this;
    }
    ~Boxed() = default;

    template <class... Args>
    T& emplace(Args&&... args) {
        held_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *held_;
    }
    void reset() noexcept { held_.reset(); }

    bool has_value() const noexcept { return held_ != nullptr; }
    explicit operator bool() const noexcept { return held_ != nullptr; }
    T& operator*() noexcept { return *held_; }
    const T& operator*() const noexcept { return *held_; }
    T* operator->() noexcept { return held_.get(); }
    const T* operator->() const noexcept { return held_.get(); }
    // The value, or null when there is none.
    const T* get() const noexcept { return held_.get(); }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        return a.held_ ? b.held_ && *a.held_ == *b.held_ : !b.held_;
    }
    friend bool operator==(const Boxed& a, const T& b) { return a.held_ && *a.held_ == b; }
    friend bool operator==(const Boxed& a, std::nullopt_t) noexcept { return !a.held_; }

private:
    std::unique_ptr<T> held_;
};

}  // namespace marlin::models

// The JSON body of a launcher API request. Bodies carry passwords, refresh
// tokens and second-factor codes, so the text lives in wiped storage from
// the moment it is written until the request is done with it.
#pragma once

#include <string_view>
#include <utility>

#include "core/json/json.hpp"
#include "core/text/wipe.hpp"

namespace marlin::api {

class JsonBody {
public:
    // The compact JSON of any value the JSON writer can write (a record, a
    // json::Value, ...). Throws only std::bad_alloc.
    template <class B>
    static JsonBody of(const B& value) {
        JsonBody body;
        json::Writer(body.bytes_).write(value);
        return body;
    }

    JsonBody(JsonBody&& other) noexcept : bytes_(std::move(other.bytes_)) { wipe_text(other.bytes_); }
    JsonBody& operator=(JsonBody&& other) noexcept {
        if (this != &other) {
            wipe_text(bytes_);
            bytes_ = std::move(other.bytes_);
            wipe_text(other.bytes_);
        }
        return *this;
    }
    JsonBody(const JsonBody&) = delete;
    JsonBody& operator=(const JsonBody&) = delete;
    ~JsonBody() { wipe_text(bytes_); }

    std::string_view bytes() const noexcept { return {bytes_.data(), bytes_.size()}; }

    // Hands the text over (the request sends it from there); this body is
    // left empty.
    SecretString release() && {
        SecretString out = std::move(bytes_);
        wipe_text(bytes_);
        return out;
    }

private:
    JsonBody() = default;
    SecretString bytes_;
};

}  // namespace marlin::api

/*
 * Builds companion names as plain text without touching the disk: both public builders assemble an
 * extension from a prefix, the time and decimal numbers, then hand it to with_extension, which
 * puts it after the stem.
 */
#include "core/platform/file_names.hpp"

#include <charconv>

namespace marlin::platform {

namespace {

std::string decimal(std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room; it writes no
    // terminator, hence the length taken from result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string with_extension(std::string_view file_name, std::string_view extension) {
    std::string_view stem = file_name;
    // Kept whole, because cutting at its last dot would leave "." as the stem.
    if (file_name != "..") {
        const std::size_t dot = file_name.rfind('.');
        if (dot != std::string_view::npos && dot != 0) stem = file_name.substr(0, dot);
    }
    std::string out{stem};
    out.push_back('.');
    out.append(extension);
    return out;
}

std::string temporary_file_name(std::string_view file_name, std::uint64_t process_id, WallTime now,
                                std::uint64_t counter) {
    std::string extension = "tmp-";
    extension += decimal(process_id);
    extension += '-';
    extension += nanos_since_epoch_text(now);
    extension += '-';
    extension += decimal(counter);
    return with_extension(file_name, extension);
}

std::string set_aside_file_name(std::string_view file_name, WallTime now, std::uint32_t attempt) {
    std::string extension = "corrupt-";
    extension += nanos_since_epoch_text(now);
    if (attempt != 0) {
        extension += '-';
        extension += decimal(attempt);
    }
    extension += ".json";
    return with_extension(file_name, extension);
}

}  // namespace marlin::platform

// Reading and writing the files of the demo folder. Every write replaces
// its file whole (a temporary file beside it, then a rename), so a reader
// never sees half a key or half a manifest.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace marlin::demo {

// The whole file; throws when it cannot be read.
std::string read_file(const std::filesystem::path& file);
// None when the file does not exist; throws on any other failure.
std::optional<std::string> read_if_present(const std::filesystem::path& file);

// Readable by everyone (certificates, public keys, the game client).
void write_file(const std::filesystem::path& file, std::string_view bytes);
// Readable by the owner only (private keys and seeds).
void write_secret(const std::filesystem::path& file, std::string_view bytes);
// Readable and runnable by everyone (the installer).
void write_program(const std::filesystem::path& file, std::string_view bytes);

// `value` as one word of a POSIX shell command line, in single quotes.
std::string shell_quoted(std::string_view value);

// A folder that only the owner may enter, made when missing.
void private_folder(const std::filesystem::path& folder);

}  // namespace marlin::demo

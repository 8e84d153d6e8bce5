/*
 * Reads files whole and replaces them whole. The three writers differ only in the mode they hand
 * to one shared routine, which fills a temporary file, flushes it to disk and only then renames it
 * over the target. Failures in both directions end in one helper that throws with the path and the
 * text of an error number.
 */
#include "demo_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace marlin::demo {
namespace {

[[noreturn]] void fail(std::string_view what, const std::filesystem::path& file, int error) {
    throw std::runtime_error(std::string(what) + " " + file.string() + ": " + std::strerror(error));
}

void replace_file(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
    // The temporary name lies in the target's own folder, so the rename stays within one file
    // system. A leftover of an interrupted run is unlinked first, because O_EXCL refuses a name
    // that exists.
    const std::filesystem::path temporary = file.string() + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) fail("cannot create", temporary, errno);
    // The mode given to open() passes through the umask; keys must not.
    bool ok = ::fchmod(fd, mode) == 0;
    // write() may take fewer bytes than offered, so the view shrinks by what was taken: 10 bytes
    // with 4 written leaves 6. An interrupted call is repeated, and a call that takes nothing ends
    // the loop as a failure.
    for (std::string_view rest = bytes; ok && !rest.empty();) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) rest.remove_prefix(static_cast<std::size_t>(n));
    }
    const int error = errno;
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        fail("cannot write", file, error != 0 ? error : EIO);
    }
}

}  // namespace

std::string read_file(const std::filesystem::path& file) {
    auto bytes = read_if_present(file);
    if (!bytes) fail("cannot read", file, ENOENT);
    return std::move(*bytes);
}

std::optional<std::string> read_if_present(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code error;
        // Only a file known to be absent gives none. When even the existence test fails, `error`
        // is set and the call throws instead.
        if (!std::filesystem::exists(file, error) && !error) return std::nullopt;
        fail("cannot read", file, errno != 0 ? errno : EIO);
    }
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) fail("cannot read", file, EIO);
    return bytes;
}

void write_file(const std::filesystem::path& file, std::string_view bytes) { replace_file(file, bytes, 0644); }

void write_secret(const std::filesystem::path& file, std::string_view bytes) { replace_file(file, bytes, 0600); }

void write_program(const std::filesystem::path& file, std::string_view bytes) { replace_file(file, bytes, 0755); }

void private_folder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

std::string shell_quoted(std::string_view value) {
    std::string out = "'";
    for (const char c : value) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace marlin::demo

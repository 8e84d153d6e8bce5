/*
 * Fills buffers with random bytes from the kernel's getrandom, through one shared source that is
 * never destroyed.
 */
#include "core/platform/random_source.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

namespace marlin::platform {

namespace {

class KernelRandom final : public RandomSource {
public:
    OsResult<void> fill(std::span<std::uint8_t> out) noexcept override {
        std::size_t done = 0;
        while (done < out.size()) {
            // A call may deliver fewer bytes than asked, so the next one resumes at done; an empty
            // span makes no call.
            const ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
            if (got < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(OsError::from_errno(errno, "getrandom"));
            }
            done += static_cast<std::size_t>(got);
        }
        return {};
    }
};

}  // namespace

RandomSource& system_random() noexcept {
    static KernelRandom* const kSource = new KernelRandom();
    return *kSource;
}

}  // namespace marlin::platform

/*
 * Starts a program detached from the caller: the absolute path and the arguments become a C
 * argument vector for spawn_detached, with the program's own folder passed along. Failures,
 * exceptions included, come back as an OsResult.
 */
#include "core/platform/process_start.hpp"

#include <optional>
#include <vector>

#include "core/platform/linux/detached_spawn.hpp"

namespace marlin::platform {

namespace {

class SystemProcessStarter final : public ProcessStarter {
public:
    OsResult<void> start_detached(const std::filesystem::path& program,
                                  std::span<const std::string> arguments) override {
        if (!program.is_absolute() || !program.has_parent_path()) {
            return os_fail(ErrorKind::other, "start program: not an absolute path");
        }
        try {
            std::vector<std::string> texts;
            texts.reserve(arguments.size() + 1);
            texts.push_back(program.string());
            texts.insert(texts.end(), arguments.begin(), arguments.end());
            // These pointers lead into the strings of texts, so texts must not change until the
            // spawn call returns. With two arguments argv has four entries: the program, both
            // arguments and the null that ends the vector.
            std::vector<char*> argv;
            argv.reserve(texts.size() + 1);
            for (std::string& text : texts) argv.push_back(text.data());
            argv.push_back(nullptr);
            const std::string folder = program.parent_path().string();
            if (int rc = spawn_detached(argv.data(), ProgramLookup::as_given, folder); rc != 0) {
                return std::unexpected(OsError::from_errno(rc, "start program"));
            }
            return {};
        } catch (...) {
            return os_fail(ErrorKind::other, "start program");
        }
    }
};

}  // namespace

std::shared_ptr<ProcessStarter> system_process_starter() {
    static const auto* starter = new std::shared_ptr<ProcessStarter>(std::make_shared<SystemProcessStarter>());
    return *starter;
}

}  // namespace marlin::platform

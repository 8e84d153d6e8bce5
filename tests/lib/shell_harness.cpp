/*
 * Wires a launcher shell to test doubles and drives it without a window. The constructor only
 * fills in settings and pointers; start() then runs the setup hook over them, so a test that wants
 * a failing menu or credential store sets that flag between the two. After that call() turns a
 * command and JSON text into an invocation, pumps the shared fake executor until an answer
 * arrives, and returns what it saw. The shell borrows the doubles from the harness, and the
 * destructor stops its tasks before they go.
 */
#include "lib/shell_harness.hpp"

#include <mutex>

#include "core/json/json.hpp"
#include "core/lib/command_table.hpp"
#include "core/lib/setup.hpp"
#include "core/platform/local_socket.hpp"
#include "core/presence/config.hpp"
#include "support/api_limits.hpp"
#include "support/eventually.hpp"
#include "support/recording_process_handoff.hpp"

namespace marlin::test_support {

// The request is recorded before anything can fail, so `asked` also holds refused and unknown ids.
// The first item with a matching id is changed; an id that is not in the menu gives false.
bool FakeTray::Menu::set_label(std::string_view id, std::string label) {
    asked.emplace_back(id);
    if (refusing.contains(id)) return false;
    for (auto& item : items) {
        if (item.id == id) {
            item.label = std::move(label);
            return true;
        }
    }
    return false;
}

// The caller and `menu` share one object, so a test sees later relabelling through `menu`. With
// fail_menu set, an earlier menu stays in place.
std::expected<std::shared_ptr<lib::TrayMenu>, std::string> FakeTray::build_menu(
    const std::vector<lib::TrayItem>& items) {
    if (fail_menu) return std::unexpected("the tray menu cannot be made");
    menu = std::make_shared<Menu>();
    menu->items = items;
    return menu;
}

std::expected<void, std::string> FakeTray::build_icon(lib::TrayIconSpec spec) {
    icon = std::move(spec);
    return {};
}

ShellHarness::ShellHarness() {
    lib::ShellSettings& s = shell.settings;
    // Nothing listens there: the background check fails at once.
    s.api_base = "https://127.0.0.1:9/api/launcher";
    s.api_limits = test_support::lenient_api_limits();
    s.manifest_key = "cf1adf925c8e3d8f80c6c42194c889abfc4c2b5e3737139668a4d643f48e0471\n";
    s.site = portal::SiteSettings{"launcher.l2marlin.example", "https://l2marlin.example/"};
    s.self_update.current_version = "0.1.0";
    const std::filesystem::path runtime = folder / "runtime";
    std::filesystem::create_directories(runtime);
    s.presence =
        presence::WorkerSettings{presence::builtin_config_text("123456789012345678", "https://l2marlin.example/"),
                                 presence::IpcEndpoint{platform::system_local_connector(),
                                                       [runtime](std::string_view name) -> std::optional<std::string> {
                                                           // One variable is answered, with the folder made
                                                           // above; other names look unset, whatever the
                                                           // machine running the test has.
                                                           if (name == "XDG_RUNTIME_DIR") return runtime.string();
                                                           return std::nullopt;
                                                       },
                                                       1, 0},
                                 &runtime::real_monotonic_clock(),
                                 {}};
    s.installer_handoff = [] {
        return self_update::InstallerHandoff(platform::EnvLookup(), std::make_shared<RecordingProcessStarter>(),
                                             std::make_shared<RecordingProcessExit>());
    };
    s.data_folder = [this]() -> platform::OsResult<std::filesystem::path> { return folder / "config"; };
    // The flag is read when the lambda runs, not when it is made. The label is kept even when
    // opening then fails.
    s.open_credentials = [this](
                             std::string_view, std::string_view,
                             std::function<std::string()> label) -> Result<std::shared_ptr<session::CredentialStore>> {
        credential_label = std::move(label);
        if (fail_credentials) return std::unexpected(ErrorRecord::credential_storage());
        return credentials;
    };
    std::filesystem::create_directories(folder / "config");
    // The address-of pointers are borrowed from members declared before `shell`, so they outlive
    // it. The lambdas capture `this` too, which ties the shell to this harness's address.
    shell.app = &app;
    shell.executor = executor.get();
    shell.tray = &tray;
    shell.opener = &opener;
    shell.picker = &picker;
    shell.icon = &icon;
    shell.show_main_window = [this] { ++shows; };
    shell.stop = runtime::CancelToken();
}

ShellHarness::~ShellHarness() {
    // Cancelling comes before joining: a task that waits for the token would otherwise keep join()
    // from returning.
    shell.stop.cancel();
    for (auto& task : shell.tasks) task.join();
}

std::expected<void, std::string> ShellHarness::start() { return lib::setup(shell); }

// `args` must be valid JSON, since the parsed value is used without a check.
Call ShellHarness::call(std::string_view command, std::string_view args) {
    // The slot is shared with the responder's callback, so an answer that comes after call() has
    // given up waiting still has somewhere to go.
    auto answer = std::make_shared<std::optional<framework::Answer>>();
    auto parsed = json::parse_value(args);
    framework::Invocation invocation{
        std::string(command), std::move(*parsed),
        framework::Responder(
            std::string(command), [answer](framework::Answer a) { *answer = std::move(a); }, executor)};
    Call out;
    out.handled = lib::invoke_handler(shell, invocation);
    executor->run_all();
    // Taken after one pump of the executor and before any waiting, which separates an immediate
    // answer from one produced later by another task.
    out.answered_at_return = answer->has_value();
    if (out.handled) {
        (void)eventually([&] {
            executor->run_all();
            return answer->has_value();
        });
    } else {
        // An unhandled invocation is the framework's to answer; dropping it here
        // would only give the responder's own refusal.
        invocation.responder.refuse("unhandled");
        executor->run_all();
        // The refusal has just filled the slot through the callback; clearing it leaves an
        // unhandled call with no answer.
        answer->reset();
    }
    out.answer = *answer;
    return out;
}

}  // namespace marlin::test_support

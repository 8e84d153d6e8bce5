#include "core/lib/run.hpp"

#include <cstdio>
#include <iostream>
#include <string>

#include "core/framework/application.hpp"
#include "core/framework/engine_environment.hpp"
#include "core/framework/folder_chooser.hpp"
#include "core/framework/tray.hpp"
#include "core/lib/application_handle.hpp"
#include "core/lib/command_table.hpp"
#include "core/lib/generated_context.hpp"
#include "core/lib/log_domain.hpp"
#include "core/lib/setup.hpp"
#include "core/lib/test_deployment.hpp"
#include "core/lib/window_hooks.hpp"
#include "core/platform/allocator.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/linux/secret_service_credential_store.hpp"
#include "core/platform/local_socket.hpp"
#include "core/platform/log.hpp"
#include "core/platform/own_process.hpp"
#include "core/platform/process_exit.hpp"
#include "core/platform/process_start.hpp"
#include "core/platform/single_instance.hpp"
#include "core/platform/user_folders.hpp"
#include "core/platform/window_list.hpp"
#include "core/presence/config.hpp"
#include "core/self_update/update_component.hpp"
#include "marlin/build_settings.hpp"

#if MARLIN_TEST_BUILD
#include "core/lib/preset_folder_picker.hpp"
#endif

namespace marlin::lib {

namespace {

constexpr int kFatal = 101;

// Ends the process without running static destructors: tasks of the
// runtime may still be running and use them.
[[noreturn]] void end_process(int code) {
    std::fflush(nullptr);
    platform::system_process_exit()->exit_now(code);
    std::abort();
}

// `detail` goes to the log only: the program's text is what the user sees.
[[noreturn]] void fatal(std::string_view text, std::string_view detail = {}) {
    if (!detail.empty()) platform::log::warning(kLogDomain, detail);
    std::cerr << text << '\n' << std::flush;
    end_process(kFatal);
}

ShellSettings builtin_settings() {
    ShellSettings s;
    s.api_base = build::api_base;
    s.trust_anchors = build::trust_anchors;
    s.manifest_key = build::manifest_key;
    s.storage_host_suffix = build::storage_host_suffix;
    s.site = portal::SiteSettings{build::production_api_host, build::site_root};
    s.session.hwid_salt = build::hwid_salt;
    s.self_update.current_version = build::launcher_version;
    s.self_update.public_key = build::self_update_pubkey;
    s.presence =
        presence::WorkerSettings{presence::builtin_config_text(build::discord_app_id, build::play_url),
                                 presence::IpcEndpoint{platform::system_local_connector(), platform::process_env(),
                                                       platform::current_process_id(), platform::current_user_id()},
                                 &runtime::real_monotonic_clock(),
                                 {}};
    s.data_folder = [] { return platform::config_dir(); };
    s.open_credentials = [](std::string_view service, std::string_view user,
                            std::function<std::string()> label) -> Result<std::shared_ptr<session::CredentialStore>> {
        auto store = platform::SecretServiceCredentialStore::open(service, user, std::move(label));
        if (!store) return std::unexpected(store.error());
        return std::make_shared<platform::SecretServiceCredentialStore>(std::move(*store));
    };
    return s;
}

launches::LaunchServices launch_services(const platform::EnvLookup& env) {
    launches::LaunchServices services;
    if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
        services.start.guard.runtime_folder = *runtime;
    } else if (auto base = platform::private_work_base(env)) {
        services.start.guard.runtime_folder = *base;
    }
    const std::string display = env("DISPLAY").value_or("");
    services.windows = [display] { return platform::x11_window_list(display); };
    return services;
}

platform::FolderPicker* folder_picker(const platform::EnvLookup& env, runtime::Executor& main_loop) {
#if MARLIN_TEST_BUILD
    // End-to-end tests of the program choose without a dialog; an empty
    // value is a player who cancels.
    if (auto preset = env("MARLIN_TEST_FOLDER_PICKER")) return new PresetFolderPicker(std::move(*preset));
#else
    (void)env;
#endif
    return new framework::FolderChooser(main_loop, "main");
}

// What a second start hands over; the running launcher reads none of it.
std::string hand_over_message(std::span<const std::string_view> arguments) {
    std::string message;
    for (std::string_view argument : arguments) message.append(argument).push_back('\0');
    return message;
}

// The installer of a launcher update takes over through an immediate
// exit; the instance socket goes first, as at every other end.
class ReleasingExit final : public platform::ProcessExit {
public:
    explicit ReleasingExit(std::unique_ptr<platform::InstanceServer>& instance) : instance_(instance) {}
    void exit_now(int code) override {
        instance_.reset();
        end_process(code);
    }

private:
    std::unique_ptr<platform::InstanceServer>& instance_;
};

}  // namespace

int run(std::span<const std::string_view> arguments, const config::EmbeddedAssetTable& ui) {
    if (arguments.size() > 1 && arguments[1] == "--version") {
        std::cout << "l2-marlin-launcher " << build::launcher_version << '\n' << std::flush;
        return 0;
    }

    // Before any thread starts and before the web engine's processes do.
    platform::cap_allocator_arenas();
    framework::choose_web_engine_environment();
    ShellSettings settings = builtin_settings();
#if MARLIN_TEST_BUILD
    apply_test_deployment(settings, platform::process_env());
#endif
    // A build made without a self-update key still runs; its checks fail
    // with the component's error. A key that is there must be sound.
    if (!settings.self_update.public_key.empty() && !self_update::UpdateComponent::create(settings.self_update)) {
        fatal("No se pudo iniciar L2 Marlin", "the self-update settings are refused");
    }

    const platform::EnvLookup env = platform::process_env();
    auto base = platform::private_work_base(env);
    if (!base) fatal("No se pudo iniciar L2 Marlin", "no runtime folder for the single-instance lock");
    auto claim = platform::claim_single_instance(*base / platform::kApplicationId, hand_over_message(arguments));
    if (!claim) fatal("No se pudo iniciar L2 Marlin", "the single-instance lock cannot be claimed");
    if (std::holds_alternative<platform::HandedOver>(*claim)) return 0;
    auto instance = std::move(std::get<std::unique_ptr<platform::InstanceServer>>(*claim));
    // Beside the instance lock: the one folder of this user's that lasts
    // as long as the boot where there is a runtime folder.
    settings.processes = new platform::SystemProcessTable(
        platform::ProcessTableSettings{"/proc", *base / platform::kApplicationId / "boot-time"});

    auto context = generated_context_entry(ui);
    if (!context) fatal(context.error());
    framework::ApplicationOptions options;
#if MARLIN_TEST_BUILD
    options.allow_automation = automation_requested(arguments);
    options.paint_mark = env("MARLIN_TEST_PAINT_MARK").value_or("");
#endif

    // Everything below lives until the process ends, which never returns
    // through here.
    auto* shell = new Shell;
    shell->settings = std::move(settings);
    shell->settings.installer_handoff = [&instance] {
        return self_update::InstallerHandoff(platform::process_env(), platform::system_process_starter(),
                                             std::make_shared<ReleasingExit>(instance));
    };
    shell->launch = launch_services(env);
    shell->launch.start.processes = shell->settings.processes;
    auto* dispatcher = new CommandDispatcher(*shell);
    auto* opener = platform::system_url_opener().release();
    auto* application = new framework::Application(*context, *dispatcher, *opener, options);
    auto* tray = framework::system_tray_host(*application->executor()).release();
    auto* handle = new ApplicationHandle(*application, tray);
    shell->app = handle;
    shell->executor = application->executor().get();
    shell->tray = tray;
    shell->opener = opener;
    shell->picker = folder_picker(env, *application->executor());
    shell->icon = context->defaultWindowIcon ? &*context->defaultWindowIcon : nullptr;
    shell->show_main_window = [application] { show_main_window(*application); };
    application->on_window_focus([shell](std::string_view label) { on_window_event(shell->services, label); });

    if (auto started = application->start(); !started) fatal("No se pudo iniciar L2 Marlin", started.error());
    if (auto ready = setup(*shell); !ready) {
        // Nothing half-started stays: the presence worker is the one
        // thread setup starts before its last step.
        on_run_event(shell->services);
        instance.reset();
        fatal(ready.error());
    }
    instance->serve([application](std::string) { on_second_instance(*application); });

    const int code = application->run();
    on_run_event(shell->services);
    // The process ends without destructors; the instance socket must not
    // stay behind.
    instance.reset();
    end_process(code);
}

}  // namespace marlin::lib

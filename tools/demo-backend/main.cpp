// marlin-demo-backend: a launcher API and update channel on this computer,
// for trying the launcher without a server.
//
//   marlin-demo-backend init DIR [--port N] [--stand-in FILE] [--launcher FILE]
//   marlin-demo-backend serve DIR [--port N] [--storage-port N] [--ready-file FILE]
//                                 [--object-delay-ms N] [--sessions FILE]

#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "demo_files.hpp"
#include "demo_init.hpp"
#include "demo_server.hpp"

#ifndef MARLIN_DEMO_STAND_IN
#error "MARLIN_DEMO_STAND_IN must name the stand-in game client program"
#endif

namespace {

using namespace marlin::demo;

constexpr std::string_view kUsage =
    "usage: marlin-demo-backend init DIR [--port N] [--stand-in FILE] [--launcher FILE]\n"
    "       marlin-demo-backend serve DIR [--port N] [--storage-port N] [--ready-file FILE] [--object-delay-ms N]\n"
    "                                     [--sessions FILE]\n";

// What parse read from the command line. An empty optional means the option was not given, and
// init or serve then applies its own default; that keeps a given 0 apart from no value at all.
struct Arguments {
    std::string command;
    std::filesystem::path folder;
    std::optional<std::uint16_t> port;
    std::optional<std::uint16_t> storage_port;
    std::optional<std::filesystem::path> ready_file;
    std::optional<std::filesystem::path> sessions;
    std::optional<std::filesystem::path> stand_in;
    std::optional<std::filesystem::path> launcher;
    std::optional<std::chrono::milliseconds> object_delay;
};

// A decimal number from 0 to `max`, nothing else.
std::optional<unsigned> number_up_to(std::string_view text, unsigned max) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no sign for an unsigned type and reports empty text and overflow as errors.
    // The end check refuses trailing characters: "80x" stops after 80 and is rejected.
    if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

std::optional<std::uint16_t> port_number(std::string_view text) {
    // The limit is checked before the cast to 16 bits; without it 65536 would turn into 0, which
    // has a meaning of its own as a port.
    const auto value = number_up_to(text, 65535);
    if (!value) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// At most a second: a longer hold would only look like a broken backend.
std::optional<std::chrono::milliseconds> delay_ms(std::string_view text) {
    const auto value = number_up_to(text, 1000);
    if (!value) return std::nullopt;
    return std::chrono::milliseconds(*value);
}

// Returns none for any mistake, and main then prints the usage text. Options may come in any order
// after the command and the folder; when one is repeated, the last value wins.
std::optional<Arguments> parse(int argc, char** argv) {
    if (argc < 3) return std::nullopt;
    Arguments a;
    a.command = argv[1];
    a.folder = argv[2];
    if (a.command != "init" && a.command != "serve") return std::nullopt;
    // Each option takes exactly one value, so a round consumes two arguments: the ++i below steps
    // over the value and the loop's own ++i moves to the next option.
    for (int i = 3; i < argc; ++i) {
        const std::string_view option = argv[i];
        // An option at the very end has no value, and reading on would go past the last argument.
        if (i + 1 >= argc) return std::nullopt;
        const std::string_view value = argv[++i];
        if (option == "--port") {
            // A value that does not parse leaves the optional empty, the same state as an option
            // never given, so it has to be refused here rather than fall back to the default
            // unnoticed.
            a.port = port_number(value);
            if (!a.port) return std::nullopt;
        } else if (option == "--storage-port" && a.command == "serve") {
            a.storage_port = port_number(value);
            if (!a.storage_port) return std::nullopt;
        } else if (option == "--object-delay-ms" && a.command == "serve") {
            a.object_delay = delay_ms(value);
            if (!a.object_delay) return std::nullopt;
        } else if (option == "--ready-file" && a.command == "serve") {
            a.ready_file = std::filesystem::path(value);
        } else if (option == "--sessions" && a.command == "serve") {
            a.sessions = std::filesystem::path(value);
        } else if (option == "--stand-in" && a.command == "init") {
            a.stand_in = std::filesystem::path(value);
        } else if (option == "--launcher" && a.command == "init") {
            // The installer starts it from another folder.
            a.launcher = std::filesystem::absolute(std::filesystem::path(value));
        } else {
            // Reached for an unknown option and also for one that belongs to the other command,
            // such as --sessions with init.
            return std::nullopt;
        }
    }
    return a;
}

int init(const Arguments& a) {
    InitOptions options;
    options.port = a.port.value_or(kDefaultPort);
    options.stand_in = a.stand_in.value_or(MARLIN_DEMO_STAND_IN);
    // Without --launcher the path stays empty.
    options.launcher = a.launcher.value_or(std::filesystem::path());
    const DemoFolder folder{a.folder};
    const DeploymentSettings settings = init_folder(folder, options);
    std::cout << "demo folder ready: " << folder.root.string() << "\n"
              << settings_env(settings) << "written to " << folder.settings_env().string() << " and "
              << folder.settings_cmake().string() << "\n";
    return 0;
}

int serve(const Arguments& a) {
    // Blocked before any server thread starts, so that every thread
    // inherits the mask and only sigwait below sees these signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // The mask also covers the time of starting up: a signal that arrives before sigwait stays
    // pending and ends the program there, through the same orderly stop.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ServeOptions options;
    // Options that were not given keep the defaults of ServeOptions. Here 0 is passed on and means
    // any free port.
    if (a.port) options.port = *a.port;
    if (a.object_delay) options.object_delay = *a.object_delay;
    if (a.sessions) options.sessions = *a.sessions;
    // On the command line 0 turns the storage host off: its URLs carry no
    // port, so the launcher could not follow them to any other.
    if (a.storage_port) options.storage_port = *a.storage_port == 0 ? std::nullopt : a.storage_port;
    // Listens from here on. If the constructor throws, main reports it and returns 1, and no ready
    // file is written.
    DemoServer server(DemoFolder{a.folder}, options);

    std::cout << "L2 Marlin demo backend\n"
              << "  API base     " << server.base() << "\n";
    // Three outcomes: the host runs, it was wanted but failed and the reason is printed, or it was
    // turned off with 0 and nothing is said.
    if (server.storage_running()) {
        std::cout << "  storage host https://" << kStorageHost << " (port " << server.storage_port() << ")\n";
    } else if (!server.storage_problem().empty()) {
        std::cout << "  storage host not running (" << server.storage_problem()
                  << "); the API host serves every file itself\n";
    }
    std::cout << "  control      " << server.origin()
              << "/demo-control/ (POST reject-refresh, expire-access, reset; GET requests)\n"
              << "\n"
              << "  Sign in with\n"
              << "    e-mail     " << DemoAccount::kEmail << "\n"
              << "    password   " << DemoAccount::kPassword << "\n"
              << "    code       " << DemoAccount::kCode << "  (second factor; recovery code "
              << DemoAccount::kRecoveryCode << ")\n"
              << "\n"
              << "listening on port " << server.port() << "\n"
              << std::flush;
    // Written only once the server listens, so a script can wait for this file and then connect.
    // It holds the port actually bound, which with --port 0 cannot be known beforehand.
    if (a.ready_file) write_file(*a.ready_file, std::to_string(server.port()) + "\n");

    int received = 0;
    // The main thread sleeps here while the server's threads answer requests. Which of the three
    // signals arrived makes no difference.
    sigwait(&signals, &received);
    std::cout << "demo backend stopping\n" << std::flush;
    server.stop();
    return 0;
}

}  // namespace

// Exit codes: 0 for success, 1 when a command fails with an exception, 2 for a wrong command line.
int main(int argc, char** argv) {
    const auto arguments = parse(argc, argv);
    if (!arguments) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        // parse lets only "init" and "serve" through, so whatever is not init is serve.
        return arguments->command == "init" ? init(*arguments) : serve(*arguments);
    } catch (const std::exception& e) {
        std::cerr << "marlin-demo-backend: " << e.what() << "\n";
        return 1;
    }
}

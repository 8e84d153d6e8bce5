// A stand-in for the game client, installed into test game folders as the
// client's start file. It does what the launcher relies on: accepts the
// launcher's two argument forms and nothing else, checks that it runs in
// its own folder, answers the protected-start handshake as itself and
// shows a window of its own; then it lives a bounded time.
//
// A side file "stand-in.mode" next to it chooses a misbehaviour: its first
// word is the mode, then optional "lifetime=SECONDS" and "delay=MS" (how
// late the late window comes). Each run records its pid, folder and
// arguments, and the descriptors it inherited, in "stand-in-runs/PID" next
// to it.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/game/guard/guard_protocol.hpp"

namespace {

namespace guard = marlin::guard;

enum ExitCode { ok = 0, bad_arguments = 64, bad_folder = 65, no_guard = 66 };

struct Options {
    std::string mode = "normal";
    int lifetime_seconds = 30;
    int delay_ms = 1500;
};

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string real_path(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return {};
    return buffer;
}

std::string own_executable() {
    char buffer[PATH_MAX];
    const ssize_t got = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (got <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(got));
}

Options read_options(const std::string& folder) {
    Options options;
    std::ifstream in(folder + "/stand-in.mode");
    std::string word;
    bool first = true;
    while (in >> word) {
        if (first) {
            options.mode = word;
            first = false;
        } else if (word.rfind("lifetime=", 0) == 0) {
            options.lifetime_seconds = std::atoi(word.c_str() + 9);
        } else if (word.rfind("delay=", 0) == 0) {
            options.delay_ms = std::atoi(word.c_str() + 6);
        }
    }
    return options;
}

bool is_token(const std::string& text) {
    if (text.size() != guard::kTokenLength) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool only_letters_digits(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

// The token of the two accepted forms, or empty.
std::string token_of(const std::vector<std::string>& args) {
    const std::string guard_switch(guard::kGuardSwitch);
    const auto token_in = [&](const std::string& word) {
        if (word.rfind(guard_switch, 0) != 0) return std::string();
        std::string token = word.substr(guard_switch.size());
        return is_token(token) ? token : std::string();
    };
    if (args.size() == 1) return token_in(args[0]);
    if (args.size() == 3 && args[0].rfind("account=", 0) == 0 && args[1].rfind("password=", 0) == 0 &&
        only_letters_digits(args[0].substr(8)) && only_letters_digits(args[1].substr(9))) {
        return token_in(args[2]);
    }
    return {};
}

// The descriptors this process got from whoever started it, beyond the
// three standard ones.
std::vector<int> inherited_descriptors() {
    std::vector<int> found;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return found;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != ::dirfd(dir)) found.push_back(fd);
    }
    ::closedir(dir);
    return found;
}

void record(const std::string& folder, const std::string& cwd, const std::vector<std::string>& args,
            const std::vector<int>& inherited) {
    const std::string runs = folder + "/stand-in-runs";
    ::mkdir(runs.c_str(), 0700);
    const std::string name = runs + "/" + std::to_string(::getpid());
    {
        std::ofstream out(name + ".tmp");
        out << "pid=" << ::getpid() << "\n" << "cwd=" << cwd << "\n";
        for (const std::string& arg : args) out << "arg=" << arg << "\n";
        for (const int fd : inherited) out << "fd=" << fd << "\n";
    }
    std::rename((name + ".tmp").c_str(), name.c_str());
}

// Connects to the launcher's socket for `token` and answers as `mode`
// says. True when the exchange went as that mode wants.
bool handshake(const std::string& token, const std::string& mode) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return false;
    const std::string folder = std::string(runtime) + "/" + std::string(guard::kSocketFolder);
    const int folder_fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return false;
    const std::string path =
        "/proc/self/fd/" + std::to_string(folder_fd) + "/" + std::string(guard::kSocketPrefix) + token;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(folder_fd);
    if (!connected) {
        ::close(fd);
        return false;
    }
    unsigned char byte = 0;
    if (::read(fd, &byte, 1) != 1) {
        ::close(fd);
        return false;
    }
    unsigned char answer = guard::kAcknowledgement;
    if (mode == "wrong-ack") answer = static_cast<unsigned char>(guard::kAcknowledgement + 1);
    if (mode == "echo") answer = byte;
    const bool wrote = mode == "close-early" || ::write(fd, &answer, 1) == 1;
    ::close(fd);
    return wrote && byte == guard::kModeNoPayload;
}

void show_window(const Options& options) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 10, 10, 320, 200, 1,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, "Lineage II");
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    if (options.mode == "late-window") std::this_thread::sleep_for(std::chrono::milliseconds(options.delay_ms));
    if (options.mode != "hidden-window") XMapWindow(display, window);
    XSync(display, False);
    // The connection stays open: the window lives as long as the process.
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<int> inherited = inherited_descriptors();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
        // The ticket must not stay readable in /proc/PID/cmdline for as
        // long as the game runs.
        std::memset(argv[i], 0, std::strlen(argv[i]));
    }

    const std::string executable = own_executable();
    const std::string folder = folder_of(executable);
    const Options options = read_options(folder);
    char cwd_buffer[PATH_MAX];
    const std::string cwd = ::getcwd(cwd_buffer, sizeof cwd_buffer) != nullptr ? cwd_buffer : "";
    record(folder, cwd, args, inherited);

    const std::string token = token_of(args);
    if (token.empty()) return bad_arguments;
    if (real_path(cwd) != real_path(folder)) return bad_folder;

    if (options.mode == "child-connects") {
        const pid_t child = ::fork();
        if (child == 0) _exit(handshake(token, "normal") ? 0 : 1);
        int status = 0;
        ::waitpid(child, &status, 0);
    } else if (options.mode != "no-connect") {
        const bool done = handshake(token, options.mode);
        if (options.mode == "exit-after-ack") return done ? ok : no_guard;
    }

    show_window(options);
    std::this_thread::sleep_for(std::chrono::seconds(options.lifetime_seconds));
    return ok;
}

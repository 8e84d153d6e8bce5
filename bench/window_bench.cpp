// The window against the floor of its toolkit, in one run:
//  - start of the program to the first paint of the page, and
//  - resident memory of the program with its web processes once settled,
//    each for the launcher's window (embedded files through our scheme, the
//    bridge installed) and for a bare WebKitGTK window loading the same page
//    from files; reported as ratios of medians;
//  - 1,000 bridge round trips of a trivial command, timed by the page.
// Each sample is a fresh process (this program in a child mode). Without a
// display the benchmark runs itself inside the test session's X server.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/framework/application.hpp"
#include "core/lib/generated_context.hpp"

extern char** environ;

namespace marlin::generated {
// Declared by hand here, so the signature must stay in step with the definition.
const config::EmbeddedAssetTable& bench_page();
}  // namespace marlin::generated

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An odd count gives the sorted samples a true middle: with 5, median() takes index 2. It applies
// to the paint and memory runs; the round trips are measured in one run per window kind.
constexpr int kSamples = 5;
// One call more than round trips: each round trip is the gap between two calls.
constexpr std::size_t kCalls = 1001;
// Waited after the first paint and before memory is read, so it never enters the paint time.
constexpr auto kSettle = std::chrono::seconds(3);

// In a child, stdout is a pipe and therefore fully buffered. Without the flush a line would stay
// in the buffer while the parent blocks in read_line(), and the paint time would be wrong.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Both kinds of window under the same switches: as root in a container
// WebKit's sandbox cannot make its namespaces, and Xvfb has no GPU.
void prepare_environment() {
    if (geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
}

// --- child: the launcher's window -------------------------------------------

// Between one call's arrival and the next lies one whole round trip as the
// page sees it: the answer's way back, the page's promise, the next message's
// way in. The page's own clock is too coarse for this.
class RoundTrips {
public:
    // Reports once, when the 1001st call arrives. Later calls are still stored but no longer match
    // kCalls, so no second line is printed.
    void arrived() {
        arrivals_.push_back(Clock::now());
        if (arrivals_.size() != kCalls) return;
        std::vector<double> gaps;
        for (std::size_t i = 1; i < arrivals_.size(); ++i) {
            gaps.push_back(std::chrono::duration<double, std::milli>(arrivals_[i] - arrivals_[i - 1]).count());
        }
        // The gaps add up to last arrival minus first, so dividing that span by their number gives
        // their mean.
        const double mean = std::chrono::duration<double, std::milli>(arrivals_.back() - arrivals_.front()).count() /
                            static_cast<double>(gaps.size());
        std::sort(gaps.begin(), gaps.end());
        char line[128];
        // With 1000 sorted gaps the median is index 500 and the 99th percentile is index 1000 * 99
        // / 100 = 990. The word and the order of the three numbers must match the sscanf in
        // run_parent().
        std::snprintf(line, sizeof line, "roundtrip %.4f %.4f %.4f", gaps[gaps.size() / 2],
                      gaps[gaps.size() * 99 / 100], mean);
        say(line);
    }

private:
    std::vector<Clock::time_point> arrivals_;
};

class BenchDispatcher final : public marlin::framework::Dispatcher {
public:
    bool invoke(marlin::framework::Invocation& invocation) override {
        if (invocation.command == "launcher_info") {
            // The arrival is stamped before the answer is sent, so the cost of resolving falls
            // inside the gap that follows.
            round_trips_.arrived();
            invocation.responder.resolve("null");
            return true;
        }
        if (invocation.command == "set_language") {
            // The page's text goes to stdout unchanged, which is how the parent gets its "painted"
            // line. A missing or non-string report prints nothing, yet the call is still resolved.
            if (const auto* report = invocation.args.find("report"); report && report->is_string()) {
                say(std::string(std::string_view(*report->get_string())));
            }
            invocation.responder.resolve("null");
            return true;
        }
        return false;
    }

private:
    RoundTrips round_trips_;
};

int run_launcher(bool roundtrip) {
    marlin::config::Context context = marlin::lib::generated_context(marlin::generated::bench_page());
    // The fragment is the only difference between the two launcher modes, and run_bare() adds the
    // same one to its address. This needs at least one configured window.
    if (roundtrip) context.config.windows[0].url = "index.html#roundtrip";
    // The dispatcher and the opener are declared before the application, so they are destroyed
    // after it.
    BenchDispatcher dispatcher;
    auto opener = marlin::platform::system_url_opener();
    marlin::framework::Application app(context, dispatcher, *opener);
    if (auto started = app.start(); !started) {
        std::cerr << started.error() << "\n";
        return 1;
    }
    return app.run();
}

// --- child: a bare WebKitGTK window -----------------------------------------

// The toolkit's floor for a call: the reply is sent at once, in the handler.
gboolean bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    // The string is newly allocated for the caller and must be released with g_free.
    char* text = jsc_value_to_string(value);
    // The text "call" is the timed message; anything else is a report line passed on to the
    // parent.
    if (std::string_view(text) == "call")
        static_cast<RoundTrips*>(data)->arrived();
    else
        say(text);
    g_free(text);
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, answer);
    // The reply keeps its own reference to the value, so the one created here has to be dropped.
    g_object_unref(answer);
    return TRUE;
}

int run_bare(const std::string& page, bool roundtrip) {
    gtk_init(nullptr, nullptr);
    // The signal handler holds a raw pointer to this local, which stays valid because the function
    // does not return until gtk_main() ends.
    RoundTrips round_trips;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the handler is registered, so no message can arrive unheard. The detail
    // after "::" must equal the registered name, "bench".
    g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(bare_message), &round_trips);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
    // The content manager can only be given at construction, hence g_object_new with properties.
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", settings, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    const std::string uri = "file://" + page + (roundtrip ? "#roundtrip" : "");
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    gtk_main();
    return 0;
}

// --- parent ------------------------------------------------------------------

struct Child {
    // A pid of -1 with a null stream means that nothing was started; spawn_self() returns this on
    // failure and stop() accepts it.
    pid_t pid = -1;
    FILE* out = nullptr;
};

// Starts this program again with its stdout connected to a pipe whose read end the caller gets.
// The caller must pass the result to stop(), which ends the process and closes the stream.
Child spawn_self(const std::vector<std::string>& args) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 puts the child in a new group numbered after its own pid, which lets stop() signal
    // the group without hitting the parent.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The running binary is started through /proc, so the first argument only serves as the
    // child's argv[0] and need not be a usable path.
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must give up its write end, or read_line() would never see end of file after the
    // child exits.
    close(pipefd[1]);
    if (rc != 0) {
        close(pipefd[0]);
        return {};
    }
    return Child{pid, fdopen(pipefd[0], "r")};
}

// The pid check matters: negating -1 would aim the signal at process 1. The kill comes before
// waitpid, which would otherwise wait for a window that stays open. Resetting the child makes a
// second call harmless.
void stop(Child& child) {
    if (child.pid > 0) {
        kill(-child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
    }
    if (child.out != nullptr) fclose(child.out);
    child = {};
}

// Blocks until a newline or end of file. An empty result can mean either an empty line or a child
// that exited without output.
std::string read_line(FILE* in) {
    std::string line;
    for (int c; (c = std::fgetc(in)) != EOF && c != '\n';) line += static_cast<char>(c);
    return line;
}

// The parent of each process, from /proc.
std::vector<std::pair<pid_t, pid_t>> process_parents() {
    std::vector<std::pair<pid_t, pid_t>> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        // A process may vanish between the listing and this read; its text is then empty, no
        // parenthesis is found and it is skipped.
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The command name stands in parentheses and may itself contain spaces or ")", so the last
        // one is the boundary. From "42 (a) b) S 7" the text after it, less one space, is "S 7":
        // state S, parent 7.
        const auto close_paren = text.rfind(')');
        if (close_paren == std::string::npos) continue;
        std::istringstream rest(text.substr(close_paren + 2));
        char state;
        pid_t ppid;
        if (rest >> state >> ppid) out.emplace_back(std::stoi(name), ppid);
    }
    return out;
}

long rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The offset 6 skips "VmRSS:"; strtol then passes over the blanks and stops at the unit,
        // so "VmRSS:  5120 kB" gives 5120. A process that is gone or has no such line counts as 0.
        if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// Resident memory of the process and all its descendants.
long tree_rss_kib(pid_t root) {
    const auto parents = process_parents();
    std::vector<pid_t> tree{root};
    // The list grows while it is walked, so it is indexed rather than iterated. From root 10 with
    // pairs (11, 10) and (12, 11), the first step adds 11 and the second adds 12.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, ppid] : parents) {
            if (ppid == tree[i]) tree.push_back(pid);
        }
    }
    long total = 0;
    // Pages shared between processes are counted once in each of them, for both kinds of window
    // alike.
    for (pid_t pid : tree) total += rss_kib(pid);
    return total;
}

struct Sample {
    double paint_ms = 0;
    long rss_kib = 0;
};

// The clock starts before the spawn, so process start-up is part of the paint time. Any first line
// other than "painted", including none at all, gives no sample.
std::optional<Sample> sample(const std::vector<std::string>& args) {
    const auto start = Clock::now();
    Child child = spawn_self(args);
    if (child.pid <= 0) return std::nullopt;
    const std::string line = read_line(child.out);
    const auto painted = Clock::now();
    if (line != "painted") {
        stop(child);
        return std::nullopt;
    }
    std::this_thread::sleep_for(kSettle);
    // Memory has to be read while the child still runs, before stop().
    Sample s{std::chrono::duration<double, std::milli>(painted - start).count(), tree_rss_kib(child.pid)};
    stop(child);
    return s;
}

// Sorts its own copy, leaving the caller's order alone. The input must not be empty; an even count
// would give the upper of the two middle values.
template <class T>
T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string bare_page_folder() {
    const fs::path folder = fs::temp_directory_path() / ("marlin-bench-page-" + std::to_string(getpid()));
    for (const auto& file : marlin::generated::bench_page().files()) {
        auto bytes = marlin::generated::bench_page().get(file.path);
        if (!bytes) continue;
        // The first character of the path, its slash, is dropped because joining an absolute path
        // would replace the folder instead of extending it.
        const fs::path path = folder / std::string(file.path.substr(1));
        fs::create_directories(path.parent_path());
        std::string text = *bytes;
        // The page names its files from the root of its origin; from a folder
        // they are relative to the page.
        if (file.path.ends_with(".html")) {
            // The nine characters searched for are the opening quote and "/assets/". The
            // replacement lacks the slash after the quote, so it never matches again and the loop
            // ends.
            for (std::size_t at; (at = text.find("\"/assets/")) != std::string::npos;) text.replace(at, 9, "\"assets/");
        }
        std::ofstream(path, std::ios::binary) << text;
    }
    return folder;
}

int run_parent(const char* self) {
    const std::string folder = bare_page_folder();
    const std::string page = folder + "/index.html";
    std::vector<Sample> bare, launcher;
    // The two kinds alternate within each pass, so a slow drift in the machine's load touches both
    // sets of samples.
    for (int i = 0; i < kSamples; ++i) {
        auto b = sample({self, "--bare", page});
        auto l = sample({self, "--launcher"});
        if (!b || !l) {
            std::cerr << "bench_window: a window did not report its first paint\n";
            fs::remove_all(folder);
            return 1;
        }
        bare.push_back(*b);
        launcher.push_back(*l);
    }

    auto paint = [](const std::vector<Sample>& v) {
        std::vector<double> x;
        for (const auto& s : v) x.push_back(s.paint_ms);
        return median(x);
    };
    auto rss = [](const std::vector<Sample>& v) {
        std::vector<long> x;
        for (const auto& s : v) x.push_back(s.rss_kib);
        return median(x);
    };
    std::printf("start to first paint (median of %d): bare %.1f ms, launcher %.1f ms, ratio %.2f (goal <= 1.20)\n",
                kSamples, paint(bare), paint(launcher), paint(launcher) / paint(bare));
    std::printf(
        "resident memory with web processes, settled %llds (median of %d): bare %.1f MiB, launcher %.1f MiB, "
        "ratio %.2f (goal <= 1.20)\n",
        static_cast<long long>(kSettle.count()), kSamples, rss(bare) / 1024.0, rss(launcher) / 1024.0,
        static_cast<double>(rss(launcher)) / static_cast<double>(rss(bare)));

    struct Figures {
        double median = 0, p99 = 0, mean = 0;
    };
    auto round_trips = [&](std::vector<std::string> args) -> std::optional<Figures> {
        Child child = spawn_self(args);
        std::string line = child.pid > 0 ? read_line(child.out) : "";
        // The page may announce its paint before the figures, so one such line is skipped.
        if (line == "painted") line = read_line(child.out);
        stop(child);
        Figures f;
        // All three numbers must be read; an empty line from a failed or finished child yields no
        // figures.
        if (std::sscanf(line.c_str(), "roundtrip %lf %lf %lf", &f.median, &f.p99, &f.mean) != 3) return std::nullopt;
        return f;
    };
    const auto floor = round_trips({self, "--bare-roundtrip", page});
    const auto ours = round_trips({self, "--launcher-roundtrip"});
    if (!floor || !ours) {
        std::cerr << "bench_window: no round-trip figures\n";
        return 1;
    }
    std::printf(
        "round trip of a trivial call, 1000 calls: bare reply in the handler median %.3f ms, p99 %.3f ms; "
        "launcher bridge median %.3f ms (ratio %.2f), p99 %.3f ms (ratio %.2f), mean %.3f ms "
        "(goal: median < 1 ms)\n",
        floor->median, floor->p99, ours->median, ours->median / floor->median, ours->p99, ours->p99 / floor->p99,
        ours->mean);
    fs::remove_all(folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // Child modes are handled before the display check, so a child never tries to start a session
    // of its own.
    if (mode == "--launcher" || mode == "--launcher-roundtrip" || mode == "--bare" || mode == "--bare-roundtrip") {
        prepare_environment();
        if (mode.starts_with("--bare")) return argc > 2 ? run_bare(argv[2], mode == "--bare-roundtrip") : 2;
        return run_launcher(mode == "--launcher-roundtrip");
    }
    // With MARLIN_IN_TEST_SESSION set the program goes straight to measuring even without a
    // display, which keeps it from starting sessions endlessly.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("MARLIN_IN_TEST_SESSION") == nullptr) {
        const std::string session = std::string(MARLIN_SOURCE_DIR) + "/tools/with-test-session.sh";
        // The link is resolved now because after the exec /proc/self/exe would name a different
        // program.
        const std::string program = fs::read_symlink("/proc/self/exe").string();
        // On success execl does not return, so the lines after it run only on failure.
        execl(session.c_str(), session.c_str(), program.c_str(), static_cast<char*>(nullptr));
        std::perror("bench_window: cannot start the test session");
        return 1;
    }
    return run_parent(argv[0]);
}

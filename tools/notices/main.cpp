// Writes the third-party notices text of the program from its own
// dependency lists:
//   marlin_notices OUTPUT LOCK_FILE [LINKED_FILE...]
// LOCK_FILE is the web UI's package-lock.json (its runtime packages, their
// licence files read from the node_modules folder beside it); each
// LINKED_FILE is a library or header the program is built with, whose
// Debian package dpkg names (version from dpkg, licence from the package's
// copyright file).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "notices.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace marlin::notices;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The standard output of a program run without a shell; its errors are
// dropped (dpkg-query reports each path it does not know).
std::string output_of(const std::vector<std::string>& arguments) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        throw std::runtime_error("cannot run " + arguments[0]);
    }
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return out;
}

std::vector<Entry> npm_entries(const fs::path& lock_file) {
    const fs::path base = lock_file.parent_path();
    std::vector<Entry> entries;
    for (const auto& package : runtime_packages(read_file(lock_file))) {
        const fs::path folder = base / package.path;
        if (!fs::is_directory(folder)) {
            // An optional package of another platform is not installed here, so not built in.
            if (package.optional) continue;
            throw std::runtime_error("the npm package " + package.name + " is not installed (" + folder.string() + ")");
        }
        Entry entry{"npm", package.name, package.version, package.license, {}};
        if (entry.spdx.empty()) {
            const auto manifest = nlohmann::json::parse(read_file(folder / "package.json"), nullptr, false);
            entry.spdx = manifest.is_object() && manifest.contains("license") && manifest["license"].is_string()
                             ? manifest["license"].get<std::string>()
                             : "NOASSERTION";
        }
        std::vector<fs::path> files;
        for (const auto& item : fs::directory_iterator(folder)) {
            if (item.is_regular_file() && is_licence_file_name(item.path().filename().string()))
                files.push_back(item.path());
        }
        std::sort(files.begin(), files.end());
        if (files.empty()) throw std::runtime_error("no licence file in the npm package " + package.name);
        for (const auto& file : files) entry.files.push_back({file.filename().string(), read_file(file)});
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The file itself, never a development symlink to it: "libgtk-3.so" belongs
// to the -dev package, the library it names to the one the program loads.
// "/usr/lib/x/libc.so.6" may be recorded by dpkg as "/lib/x/libc.so.6" (the
// merged /usr layout): both forms are asked.
std::vector<std::string> path_forms(const fs::path& file) {
    std::error_code error;
    const fs::path real = fs::canonical(file, error);
    const std::string path = error ? file.string() : real.string();
    std::vector<std::string> forms{path};
    if (path.starts_with("/usr/")) forms.push_back(path.substr(4));
    return forms;
}

std::vector<Entry> debian_entries(const std::vector<fs::path>& linked) {
    std::vector<std::string> query{"dpkg-query", "-S"};
    std::vector<std::vector<std::string>> forms;
    for (const auto& file : linked) {
        forms.push_back(path_forms(file));
        query.insert(query.end(), forms.back().begin(), forms.back().end());
    }
    // "libc6:amd64: /lib/x86_64-linux-gnu/libc.so.6"; several packages may share a path.
    std::map<std::string, std::set<std::string>> owners;
    std::istringstream lines(output_of(query));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("diversion by")) continue;
        const auto split = line.find(": ");
        if (split == std::string::npos) continue;
        std::istringstream names(line.substr(0, split));
        for (std::string name; std::getline(names, name, ',');) {
            name.erase(0, name.find_first_not_of(' '));
            if (!name.empty()) owners[line.substr(split + 2)].insert(name);
        }
    }
    std::set<std::string> packages;
    for (std::size_t i = 0; i < linked.size(); ++i) {
        bool found = false;
        for (const auto& form : forms[i]) {
            if (auto it = owners.find(form); it != owners.end()) {
                packages.insert(it->second.begin(), it->second.end());
                found = true;
            }
        }
        if (!found) throw std::runtime_error("no Debian package owns " + linked[i].string());
    }

    std::vector<std::string> versions_query{"dpkg-query", "-W", "-f", "${Package}\t${Version}\n"};
    versions_query.insert(versions_query.end(), packages.begin(), packages.end());
    std::map<std::string, std::string> versions;
    std::istringstream version_lines(output_of(versions_query));
    for (std::string line; std::getline(version_lines, line);) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos) versions[line.substr(0, tab)] = line.substr(tab + 1);
    }

    // One entry per package, whatever architecture qualifier dpkg gave it.
    std::set<std::string> names;
    for (const auto& qualified : packages) names.insert(qualified.substr(0, qualified.find(':')));
    std::vector<Entry> entries;
    for (const auto& name : names) {
        const auto version = versions.find(name);
        if (version == versions.end() || version->second.empty())
            throw std::runtime_error("dpkg knows no version of " + name);
        const fs::path copyright = fs::path("/usr/share/doc") / name / "copyright";
        std::string text = read_file(copyright);
        entries.push_back(
            Entry{"debian", name, version->second, copyright_spdx(text), {{copyright.string(), std::move(text)}}});
    }
    return entries;
}

void write_if_changed(const fs::path& output, const std::string& text) {
    std::error_code error;
    if (fs::exists(output, error)) {
        if (read_file(output) == text) return;
    }
    const fs::path temporary = output.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, output);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: marlin_notices OUTPUT LOCK_FILE [LINKED_FILE...]\n";
        return 2;
    }
    try {
        std::vector<fs::path> linked(argv + 3, argv + argc);
        std::vector<Entry> entries = npm_entries(argv[2]);
        auto debian = debian_entries(linked);
        entries.insert(entries.end(), std::make_move_iterator(debian.begin()), std::make_move_iterator(debian.end()));
        write_if_changed(argv[1], render(entries));
    } catch (const std::exception& failure) {
        std::cerr << "marlin_notices: " << failure.what() << '\n';
        return 1;
    }
    return 0;
}

/*
 * Runs nginx as a child process on two loopback ports and reads back what it logged. The
 * constructor writes the certificate files, then calls start, which picks ports, writes the
 * configuration, forks and polls until both listeners accept. A failed start leaves no child
 * behind, so it can be repeated with new ports. requests parses the access log, whose format is
 * set in config, so the two must change together.
 */
#include "nginx_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "https_server.hpp"
#include "test_ca.hpp"
#include "time_factor.hpp"

namespace marlin::test_support {
namespace {

using namespace std::chrono_literals;

// Bounds the starts, each with newly picked ports, before the constructor gives up and throws.
constexpr int kStartTries = 5;

bool accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A completed TCP connect is enough to show that the listener is up. No TLS handshake follows,
    // and the probe adds no request to the access log.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

std::string nginx_program() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
        if (::access(candidate, X_OK) == 0) return candidate;
    }
    // Without a slash in the name, execvp searches PATH for it.
    return "nginx";
}

void write_text(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string config(const std::filesystem::path& dir, const std::filesystem::path& root, std::uint16_t http2,
                   std::uint16_t http1) {
    // The log_format fields are read by position in requests(): protocol, method, target, status,
    // range, body bytes. The temporary paths all lie in `dir`, so nginx needs no write access to
    // system folders. Only the first listener names http2, so a client on the second cannot
    // negotiate it.
    const std::string d = dir.string();
    std::ostringstream c;
    c << "daemon off;\n"
      // One process that never changes its user: as root it reads the
      // test's private folders, as anyone else it needs nothing more.
      << "master_process off;\n"
      << "pid " << d << "/nginx.pid;\n"
      << "error_log " << d << "/error.log info;\n"
      << "events { worker_connections 256; }\n"
      << "http {\n"
      << "  log_format marlin '$server_protocol \"$request_method\" \"$request_uri\" $status \"$http_range\" "
         "$body_bytes_sent';\n"
      << "  access_log " << d << "/access.log marlin;\n"
      << "  client_body_temp_path " << d << "/body;\n"
      << "  proxy_temp_path " << d << "/proxy;\n"
      << "  fastcgi_temp_path " << d << "/fastcgi;\n"
      << "  uwsgi_temp_path " << d << "/uwsgi;\n"
      << "  scgi_temp_path " << d << "/scgi;\n"
      << "  default_type application/octet-stream;\n"
      << "  types { application/json json; }\n"
      << "  keepalive_timeout 300s;\n"
      << "  server {\n"
      << "    listen 127.0.0.1:" << http2 << " ssl http2;\n"
      << "    listen 127.0.0.1:" << http1 << " ssl;\n"
      << "    ssl_certificate " << d << "/server.pem;\n"
      << "    ssl_certificate_key " << d << "/server-key.pem;\n"
      << "    root " << root.string() << ";\n"
      << "    location / { }\n"
      << "  }\n"
      << "}\n";
    return c.str();
}

// The quoted fields and the plain ones of a line of the "marlin" format.
std::vector<std::string> fields_of(const std::string& line) {
    // For example, `HTTP/2.0 "GET" "/a b" 200 "-" 3` gives six fields, the third being `/a b` with
    // its space. Quotes keep an empty value as a field too, so later positions don't shift.
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            // nginx escapes a double quote inside a logged value as \x22, so the next quote ends
            // the field. If there is none, the length passed to substr becomes huge and is clamped
            // to the rest of the line.
            const std::size_t end = line.find('"', i + 1);
            out.push_back(line.substr(i + 1, end - i - 1));
            i = end == std::string::npos ? line.size() : end + 1;
        } else {
            const std::size_t end = line.find(' ', i);
            out.push_back(line.substr(i, end - i));
            i = end == std::string::npos ? line.size() : end;
        }
    }
    return out;
}

}  // namespace

const char* to_string(NginxServer::Protocol protocol) noexcept {
    return protocol == NginxServer::Protocol::http2 ? "HTTP/2" : "HTTP/1.1";
}

std::string NginxServer::ca_file() { return marlin::test::TestCa::shared().ca_file().string(); }

NginxServer::NginxServer(std::filesystem::path root) : root_(std::move(root)) {
    const auto pem = marlin::test::TestCa::shared().pem();
    // Both PEM files must exist before start(), because the configuration names them and nginx
    // loads them while starting.
    write_text(folder_ / "server.pem", pem.server_certificate);
    write_text(folder_ / "server-key.pem", pem.server_key);
    for (int attempt = 0; attempt < kStartTries; ++attempt) {
        if (start()) return;
    }
    throw std::runtime_error("nginx (" + nginx_program() + ", from deps.txt) did not start:\n" + error_log());
}

// Members are destroyed after this body, so nginx has ended before folder_ goes.
NginxServer::~NginxServer() { stop(); }

bool NginxServer::start() {
    // Another process may take a port before nginx does: the start is then
    // tried again.
    http2_port_ = marlin::test::HttpsServer::unused_port();
    http1_port_ = marlin::test::HttpsServer::unused_port();
    // unused_port releases the port it found, so two calls can return the same one. The two
    // listeners need different ports.
    if (http2_port_ == http1_port_) return false;
    const auto dir = folder_.path();
    const auto conf = dir / "nginx.conf";
    write_text(conf, config(dir, root_, http2_port_, http1_port_));

    // These strings are built before the fork and must outlive it: argv holds pointers into them,
    // and allocating memory in the child could deadlock if another thread held the allocator's
    // lock.
    const std::string program = nginx_program();
    const std::string prefix = dir.string() + "/";
    const std::string conf_text = conf.string();
    const std::string early_log = (dir / "error.log").string();
    // -e names the error log for the time before the configuration is read, so early failures
    // reach the file that error_log() returns.
    std::vector<const char*> argv{"nginx",           "-p", prefix.c_str(),    "-c",
                                  conf_text.c_str(), "-e", early_log.c_str(), nullptr};
    // O_APPEND keeps the output of earlier tries. O_CLOEXEC closes this descriptor at exec, but
    // the copies made by dup2 stay open as stdout and stderr.
    const int output = ::open((dir / "output.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        if (output >= 0) ::close(output);
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come. The changed
        // parent id reveals that case, and the child exits.
        if (::getppid() != parent) ::_exit(127);
        if (output >= 0) {
            ::dup2(output, STDOUT_FILENO);
            ::dup2(output, STDERR_FILENO);
        }
        ::execvp(program.c_str(), const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    if (output >= 0) ::close(output);
    pid_ = pid;

    const auto deadline = std::chrono::steady_clock::now() + scaled(20s);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // The child has already ended, for instance because a port was taken. waitpid has reaped
        // it, so pid_ is cleared to keep stop() from signalling a process id that may be reused.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (accepts(http2_port_) && accepts(http1_port_)) return true;
        std::this_thread::sleep_for(10ms);
    }
    // The process is alive but was not ready in time, so it must be ended before another try
    // overwrites pid_.
    stop();
    return false;
}

void NginxServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + scaled(10s);
    int status = 0;
    // Zero means the child is still running. Its process id, once reaped, or an error ends the
    // loop.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    pid_ = -1;
}

std::vector<NginxServer::LoggedRequest> NginxServer::requests() const {
    std::vector<LoggedRequest> out;
    std::ifstream in(folder_ / "access.log");
    std::string line;
    while (std::getline(in, line)) {
        const auto f = fields_of(line);
        // Skips lines without all six fields, such as one still being written.
        if (f.size() < 6) continue;
        LoggedRequest r;
        r.protocol = f[0] == "HTTP/2.0" ? Protocol::http2 : Protocol::http1;
        r.method = f[1];
        r.target = f[2];
        r.status = std::stoi(f[3]);
        r.range = f[4];
        r.body_bytes = std::stoull(f[5]);
        out.push_back(std::move(r));
    }
    return out;
}

// The constructor puts this text in its exception, so it covers both nginx's log and anything
// printed to stdout or stderr.
std::string NginxServer::error_log() const {
    return read_all(folder_ / "error.log") + read_all(folder_ / "output.log");
}

}  // namespace marlin::test_support

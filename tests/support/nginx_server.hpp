// Debian's nginx, started by a test as a real web server on loopback: its
// own configuration in a temporary folder (no daemon, no master process,
// pid file, logs and temporary paths all there), TLS with the test CA, one
// listener that offers HTTP/2 and one that speaks HTTP/1.1 only, serving a
// folder as static files. Runs as root and as any other user. Made and
// dropped on the test's own thread: it is killed when that thread's
// process ends, whatever way it ends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.hpp"

namespace marlin::test_support {

class NginxServer {
public:
    enum class Protocol { http2, http1 };

    struct LoggedRequest {
        Protocol protocol = Protocol::http1;
        std::string method;
        // As sent: path and query.
        std::string target;
        int status = 0;
        // The "Range" header, "-" when there was none.
        std::string range;
        std::uint64_t body_bytes = 0;
    };

    // Serves `root` (its files must stay while the server runs); throws
    // with nginx's error log when it does not start.
    explicit NginxServer(std::filesystem::path root);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    std::uint16_t port(Protocol protocol) const noexcept {
        return protocol == Protocol::http2 ? http2_port_ : http1_port_;
    }
    // The PEM file of the CA that signed the server's certificate.
    static std::string ca_file();

    // Every request answered so far, in the order nginx logged them.
    std::vector<LoggedRequest> requests() const;
    std::string error_log() const;

private:
    bool start();
    void stop();

    std::filesystem::path root_;
    TempFolder folder_;
    pid_t pid_ = -1;
    std::uint16_t http2_port_ = 0;
    std::uint16_t http1_port_ = 0;
};

const char* to_string(NginxServer::Protocol protocol) noexcept;

}  // namespace marlin::test_support

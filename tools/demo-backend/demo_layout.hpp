// What the demo backend is made of: its names, its account and where its
// files lie in the demo folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace marlin::demo {

// The launcher's API base is built in, so a normal build reaches the demo
// on one fixed port.
inline constexpr std::uint16_t kDefaultPort = 8443;
// curl takes every name under "localhost" for the loopback address without
// asking a resolver, so the storage host needs no hosts-file entry. Its
// URLs carry no port (the launcher accepts none), so it listens on 443.
inline constexpr std::string_view kStorageHost = "objects.storage.localhost";
inline constexpr std::string_view kStorageHostSuffix = ".storage.localhost";
inline constexpr std::uint16_t kStoragePort = 443;
inline constexpr std::string_view kStoragePrefix = "/bucket/client/files/";

inline constexpr std::string_view kReleaseVersion = "0.1.23";

// The one web account. A demo has nothing to protect: its password and
// second-factor code are printed for whoever tries it.
struct DemoAccount {
    static constexpr std::string_view kEmail = "demo@l2marlin.example";
    static constexpr std::string_view kPassword = "marlin-demo";
    static constexpr std::string_view kCode = "135790";
    static constexpr std::string_view kRecoveryCode = "deed-0a1b-2c3d-4e5f-6789";
    static constexpr std::string_view kGameAccount = "demo-acc-1";
    static constexpr std::string_view kGameLogin = "demo1";
    // The site sends coins as a whole number in decimal digits; the
    // dashboard shows anything else as "—".
    static constexpr std::string_view kCoins = "1250";
};

// The files of a demo folder.
struct DemoFolder {
    std::filesystem::path root;

    std::filesystem::path ca_certificate() const { return root / "ca.pem"; }
    std::filesystem::path ca_key() const { return root / "ca-key.pem"; }
    std::filesystem::path server_certificate() const { return root / "server.pem"; }
    std::filesystem::path server_key() const { return root / "server-key.pem"; }
    std::filesystem::path manifest_public_key() const { return root / "manifest-key.pub"; }
    std::filesystem::path manifest_seed() const { return root / "manifest-key.seed"; }
    std::filesystem::path release_public_key() const { return root / "release-key.pub"; }
    std::filesystem::path release_seed() const { return root / "release-key.seed"; }
    std::filesystem::path settings_env() const { return root / "settings.env"; }
    std::filesystem::path settings_cmake() const { return root / "settings.cmake"; }
    // The session serve issued last (written by serve, not by init).
    std::filesystem::path sessions() const { return root / "sessions.json"; }

    std::filesystem::path channel() const { return root / "channel"; }
    std::filesystem::path manifest() const { return channel() / "manifest.json"; }
    std::filesystem::path signature() const { return channel() / "manifest.sig"; }
    std::filesystem::path objects() const { return channel() / "objects"; }
    // The digests of the objects the channel hands to the storage host.
    std::filesystem::path storage_list() const { return channel() / "storage.list"; }

    std::filesystem::path release() const { return root / "release"; }
    std::filesystem::path installer() const {
        return release() / ("L2MarlinLauncher-" + std::string(kReleaseVersion) + "-x64-setup.exe");
    }
    std::filesystem::path installer_signature() const { return release() / "installer.sig"; }
};

}  // namespace marlin::demo

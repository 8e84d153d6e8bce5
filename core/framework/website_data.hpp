// The web view's persistent profile: its data and cache folders. They hold
// what the view keeps between starts (the list of hosts that asked for
// HTTPS among it), so they are the user's alone, like the launcher's own
// folders.
#pragma once

#include <filesystem>
#include <string_view>

namespace marlin::framework {

struct WebsiteDataFolders {
    std::filesystem::path data;   // <data home>/<identifier>/webview
    std::filesystem::path cache;  // <cache home>/<identifier>/webview
};

WebsiteDataFolders website_data_folders(const std::filesystem::path& data_home, const std::filesystem::path& cache_home,
                                        std::string_view identifier);

// Before the view writes into them: each folder and its parent named after
// the application are made 0700, created so when missing (with any missing
// folder above them) and narrowed when they exist wider. What a folder that
// was wider holds loses every group and other permission too, without
// following links. A failure is logged; the view then makes what is missing.
void make_private(const WebsiteDataFolders& folders) noexcept;

}  // namespace marlin::framework

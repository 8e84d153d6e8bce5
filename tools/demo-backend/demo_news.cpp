/*
 * Supplies the fixed portal content: the news list, the status answer built from it and a picture
 * computed for each item. An item's slug ties these together, because the answer forms the image
 * and page URLs from it and the server must register its routes under the same paths. No clock or
 * random source is used, so equal arguments give equal results.
 */
#include "demo_news.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/json/writer.hpp"
#include "demo_layout.hpp"
#include "png_image.hpp"

namespace marlin::demo {

// The list is built on the first call and lives until the program ends, so the reference may be
// kept. Its order is the order of the answer and also picks each picture's colour.
const std::vector<NewsItem>& news_items() {
    static const std::vector<NewsItem> kItems{
        {"demo-season-opens", "The demo season opens", "2026-12-14T18:00:00Z", "events",
         "A local server, a demo account and a small client: everything you need to try the launcher."},
        {"patch-notes-demo-1", "Patch notes: demo client 1", "2026-12-12T09:30:00Z", "patch-notes",
         "The demo client ships a few hundred files, some compressed and some from the storage host."},
        {"launcher-0-1-23", "Launcher 0.1.23 is out", "2026-12-10T15:00:00Z", "updates",
         "A signed launcher release waits on the update channel; its installer only says hello."},
        {"siege-of-giran", "Siege of Giran this weekend", "2026-12-08T20:00:00Z", "events",
         "Castle sieges every Saturday at 20:00 server time. The demo keeps the gates closed."},
        {"two-factor-sign-in", "Second factor for every account", "2026-12-05T11:00:00Z", "announcements",
         "The demo account asks for a second-factor code, which the backend prints when it starts."},
    };
    return kItems;
}

// `origin` must not end in a slash, because each path joined to it begins with one.
std::string status_json(const std::string& origin) {
    std::string out;
    json::Writer w(out);
    w.begin_object().field("online", true).field("maintenance", false);
    w.field("message", std::string("Demo server running on this computer."));
    w.key("servers").begin_array();
    w.begin_object()
        .field("id", std::string("marlin-interlude"))
        .field("online", true)
        .field("playersOnline", std::uint64_t{1287})
        .field("updatedAt", std::string("2026-12-16T12:00:00Z"))
        .end_object();
    w.end_array();
    w.key("news").begin_array();
    for (const NewsItem& n : news_items()) {
        w.begin_object()
            .field("slug", n.slug)
            .field("title", n.title)
            .field("imageUrl", origin + "/api/launcher/news-image/" + n.slug)
            .field("publishedAt", n.published_at)
            .field("url", origin + "/noticias/" + n.slug)
            .field("category", n.category)
            .field("summary", n.summary)
            .end_object();
    }
    w.end_array();
    w.key("launcher")
        .begin_object()
        .field("version", std::string(kReleaseVersion))
        .field("downloadUrl",
               origin + "/downloads/launcher/L2MarlinLauncher-" + std::string(kReleaseVersion) + "-x64-setup.exe")
        .end_object();
    w.end_object();
    return out;
}

std::string news_image(std::size_t index) {
    constexpr std::uint32_t kWidth = 480;
    constexpr std::uint32_t kHeight = 270;
    // One hue per item, a dusk gradient, a moon and a line of hills.
    static constexpr std::uint8_t kHues[5][3] = {
        {214, 120, 48}, {58, 132, 196}, {96, 170, 96}, {178, 64, 72}, {132, 96, 188}};
    // The remainder keeps the table access in range: index 5 takes the first hue again.
    const auto& hue = kHues[index % 5];
    // Three bytes for each pixel, 480 * 270 * 3 = 388800 in all, stored row by row from the top.
    std::vector<std::uint8_t> rgb(std::size_t{kWidth} * kHeight * 3);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const double t = static_cast<double>(y) / kHeight;
            // Two waves around 72 % of the height, which together stray by at most 12 %, so the
            // hill line stays between rows 162 and 227. The index shifts the wider wave and gives
            // each item its own skyline.
            const double hill = kHeight * (0.72 + 0.08 * std::sin(x * 0.021 + index) + 0.04 * std::sin(x * 0.057));
            const double dx = x - kWidth * 0.7;
            const double dy = y - kHeight * 0.3;
            const bool moon = dx * dx + dy * dy < 30.0 * 30.0;
            // The pixel at x = 2, y = 1 starts at byte (480 + 2) * 3 = 1446.
            std::uint8_t* p = &rgb[(std::size_t{y} * kWidth + x) * 3];
            for (int c = 0; c < 3; ++c) {
                // The sky brightens downwards: a channel of 214 starts at 214 * 0.35 + 20, about
                // 95, and reaches about 214 in the bottom row. The moon and then the hills replace
                // that value; they do not overlap, as the moon ends at row 110.
                double v = hue[c] * (0.35 + 0.65 * t) + 20 * (1 - t);
                if (moon) v = 235;
                if (y > hill) v = hue[c] * 0.18;
                p[c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    return png_image(kWidth, kHeight, rgb);
}

}  // namespace marlin::demo

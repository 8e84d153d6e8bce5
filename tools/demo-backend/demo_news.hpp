// The server status the demo answers: one game server, five news items
// and a small generated image for each.
#pragma once

#include <string>
#include <vector>

namespace marlin::demo {

struct NewsItem {
    std::string slug;
    std::string title;
    std::string published_at;
    std::string category;
    std::string summary;
};

const std::vector<NewsItem>& news_items();

// The "status" answer for an API on `origin` ("https://127.0.0.1:8443").
std::string status_json(const std::string& origin);

// The PNG image of the news item at `index`.
std::string news_image(std::size_t index);

}  // namespace marlin::demo

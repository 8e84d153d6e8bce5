/*
 * Rebuilds a policy text with additional sources: the text is split into a list of directives, the
 * script and style sources are merged into it, and the list is written out again. A list rather
 * than a map keeps the configured order. Runs of white space and empty directives disappear on the
 * way.
 */
#include "core/framework/content_policy.hpp"

#include <algorithm>
#include <vector>

namespace marlin::framework {

namespace {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
        std::size_t start = i;
        while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
        if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

// With one script source 'sha256-x', "default-src 'self'" becomes "default-src 'self'; script-src
// 'self' 'sha256-x'".
void add_sources(std::vector<Directive>& directives, std::string_view name, const std::vector<std::string>& added) {
    // Creating an empty script-src would take scripts out of the reach of default-src, so nothing
    // is touched when there is nothing to add.
    if (added.empty()) return;
    // The first directive of this name gets the sources; browsers ignore a later repetition.
    auto it = std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
    if (it == directives.end()) {
        directives.push_back(Directive{std::string(name), {}});
        // push_back may have moved the elements, so the iterator is taken anew.
        it = std::prev(directives.end());
    }
    if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end()) {
        it->sources.insert(it->sources.begin(), "'self'");
    }
    it->sources.insert(it->sources.end(), added.begin(), added.end());
}

}  // namespace

std::string extend_policy(std::string_view policy, std::span<const config::PolicySource> sources) {
    std::vector<Directive> directives;
    std::size_t start = 0;
    while (start <= policy.size()) {
        // The minimum turns "not found" into the end of the text, so a last directive without ";"
        // is read too.
        const std::size_t end = std::min(policy.find(';', start), policy.size());
        std::vector<std::string> parts = words(policy.substr(start, end - start));
        if (!parts.empty()) {
            Directive d{std::move(parts.front()), {}};
            d.sources.assign(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
            directives.push_back(std::move(d));
        }
        start = end + 1;
    }

    std::vector<std::string> scripts;
    std::vector<std::string> styles;
    for (const config::PolicySource& s : sources) {
        if (s.text.empty()) continue;
        (s.kind == config::PolicySourceKind::script ? scripts : styles).emplace_back(s.text);
    }
    add_sources(directives, "script-src", scripts);
    add_sources(directives, "style-src", styles);

    std::string out;
    for (const Directive& d : directives) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const std::string& s : d.sources) {
            out += ' ';
            out += s;
        }
    }
    return out;
}

}  // namespace marlin::framework

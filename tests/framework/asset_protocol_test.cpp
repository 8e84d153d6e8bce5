/*
 * Checks how a request path becomes a response from the embedded interface files. serve_asset
 * looks the path up in a table, falls back to the document when nothing matches, and adds the
 * content type, the allowed origin and, for the document, the content policy. Most cases run
 * against the generated fixture table. The damage cases assemble small tables of their own,
 * because they need entries that are cut short or absent.
 */
#include <gtest/gtest.h>

#include "core/config/app_config.hpp"
#include "core/framework/asset_protocol.hpp"
#include "core/framework/content_policy.hpp"
#include "support/ui_fixture_table.hpp"

namespace marlin {
namespace {

using framework::serve_asset;
using test_support::AssembledTable;
using test_support::fixture_file;

constexpr std::string_view kOrigin = "marlin://localhost";

// Fixes the table, origin and policy, so a case varies by its path alone. Tests that need another
// table or no policy call serve_asset directly.
framework::AssetResponse serve(std::string_view path) {
    return serve_asset(generated::ui_fixture(), path, kOrigin, config::kContentSecurityPolicy);
}

TEST(AssetProtocol, PathsAndFallbacks) {
    struct Case {
        const char* path;
        const char* file;  // the fixture file whose bytes are served
    };
    // The candidates are tried in order: the key itself, the key with ".html", the key with
    // "/index.html", then the document. "/guide" thus misses "guide" and "guide.html" and ends at
    // "guide/index.html".
    const Case cases[] = {
        {"", "index.html"},
        {"/", "index.html"},
        {"/index.html", "index.html"},
        {"/index", "index.html"},                             // key + ".html"
        {"/about", "about.html"},                             // key + ".html"
        {"/guide", "guide/index.html"},                       // key + "/index.html"
        {"/guide/", "guide/index.html"},                      // one trailing "/" removed
        {"/assets", "index.html"},                            // last fallback
        {"/no/such/file.png", "index.html"},                  // last fallback
        {"/assets/style%2Da-b.css", "assets/style-a-b.css"},  // percent-decoded
        {"/assets/style-a-b.css?v=3#top", "assets/style-a-b.css"},
        {"/assets\\app.js", "assets/app.js"},     // "\" separates too
        {"//assets//./app.js", "assets/app.js"},  // empty and "." components
        {"/assets/../index.html", "index.html"},  // ".." names no file: the document
        {"/%E0%A4%A", "index.html"},              // bad UTF-8 and a cut escape
        {"/assets/app.js%00", "index.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto response = serve(c.path);
        // A path that names no file still answers 200, since the document is served in its place.
        // The body is what tells a fallback from a hit.
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, fixture_file(c.file));
    }
}

TEST(AssetProtocol, ContentTypesBySignatureThenExtension) {
    struct Case {
        const char* path;
        const char* type;
    };
    // Both font files get the same type, and an extension without a type of its own, such as
    // ".txt", is sent as "text/html".
    const Case cases[] = {
        {"/index.html", "text/html"},
        {"/assets/app.js", "text/javascript"},
        {"/assets/style-a-b.css", "text/css"},
        {"/assets/font.woff2", "application/font-woff"},
        {"/assets/font.woff", "application/font-woff"},
        {"/assets/hero.webp", "image/webp"},
        {"/assets/mark.svg", "image/svg+xml"},
        {"/assets/notes.txt", "text/html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto response = serve(c.path);
        // header returns a null pointer for an absent header, so its presence is asserted before
        // the value is read.
        ASSERT_NE(response.header("Content-Type"), nullptr);
        EXPECT_EQ(*response.header("Content-Type"), c.type);
    }
    // The signature wins over the name; ".svg" goes by its name only.
    EXPECT_EQ(framework::asset_content_type("/x.js", "wOF2...."), "application/font-woff");
    EXPECT_EQ(framework::asset_content_type("/x.svg", "RIFF\0\0\0\0WEBP"), "image/svg+xml");
    // The "P" is no hexadecimal digit, so the escape ends at 0x89 and the text starts with the
    // eight-byte PNG signature. The dots are filler.
    EXPECT_EQ(framework::asset_content_type("/x.png", "\x89PNG\r\n\x1a\n...."), "image/png");
}

TEST(AssetProtocol, HeadersAndTheDocumentsPolicy) {
    // The expected policy takes its hash from the generated table, so a changed fixture script
    // needs no edit here.
    const std::string hash(generated::ui_fixture().script_hashes()[0].text);
    const auto page = serve("/");
    // The three are the content type, the allowed origin and the policy. A header added to the
    // document's response has to be counted here too.
    EXPECT_EQ(page.headers.size(), 3u);
    ASSERT_NE(page.header("Access-Control-Allow-Origin"), nullptr);
    EXPECT_EQ(*page.header("Access-Control-Allow-Origin"), kOrigin);
    ASSERT_NE(page.header("Content-Security-Policy"), nullptr);
    // The hash is added at the end of script-src, and the other directives stay as configured. The
    // whole text is compared, so the order of directives matters.
    EXPECT_EQ(*page.header("Content-Security-Policy"),
              "default-src 'none'; script-src 'self' " + hash +
                  "; style-src 'self'; font-src 'self'; img-src 'self' data:; connect-src ipc: http://ipc.localhost; "
                  "base-uri 'none'; form-action 'none'; frame-ancestors 'none'; object-src 'none'");

    // Other files carry the origin header but no policy, which belongs to the document.
    for (const char* path : {"/assets/app.js", "/assets/style-a-b.css", "/assets/font.woff2", "/assets/hero.webp"}) {
        SCOPED_TRACE(path);
        const auto response = serve(path);
        EXPECT_EQ(response.header("Content-Security-Policy"), nullptr);
        ASSERT_NE(response.header("Access-Control-Allow-Origin"), nullptr);
        EXPECT_EQ(*response.header("Access-Control-Allow-Origin"), kOrigin);
    }
    // Without a configured policy the document is sent without one.
    EXPECT_EQ(serve_asset(generated::ui_fixture(), "/", kOrigin, std::nullopt).header("Content-Security-Policy"),
              nullptr);
}

TEST(AssetProtocol, PolicyMerge) {
    using config::PolicySource;
    using config::PolicySourceKind;
    // The merge treats a source as plain text, so short made-up hashes will do.
    const PolicySource script{PolicySourceKind::script, "'sha256-abc'"};
    const PolicySource style{PolicySourceKind::style, "'sha256-css'"};
    struct Case {
        const char* policy;
        std::vector<PolicySource> sources;
        const char* expected;
    };
    const Case cases[] = {
        {"default-src 'none'; script-src 'self'", {script}, "default-src 'none'; script-src 'self' 'sha256-abc'"},
        {"script-src https://x", {script}, "script-src 'self' https://x 'sha256-abc'"},
        {"default-src 'none'",
         {script, style},
         "default-src 'none'; script-src 'self' 'sha256-abc'; style-src 'self' 'sha256-css'"},
        {"  script-src   'self' ;;style-src 'self'  ", {}, "script-src 'self'; style-src 'self'"},
        {"style-src 'none'", {style}, "style-src 'self' 'none' 'sha256-css'"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        EXPECT_EQ(framework::extend_policy(c.policy, c.sources), c.expected);
    }
}

TEST(AssetProtocol, DamagedDocumentAndMissingDocument) {
    const auto html = AssembledTable::stored("/index.html");
    auto damaged_html = html;
    // One file is cut to half and the other loses a single byte, so both gross and slight damage
    // are tried.
    damaged_html.resize(damaged_html.size() / 2);
    const auto css = AssembledTable::stored("/assets/style-a-b.css");
    auto damaged_css = css;
    damaged_css.pop_back();

    // A damaged file is absent: the fallbacks apply.
    const AssembledTable with_document({{"/index.html", html}, {"/app.css", damaged_css}});
    const auto fallback = serve_asset(with_document.table(), "/app.css", kOrigin, config::kContentSecurityPolicy);
    EXPECT_EQ(fallback.status, 200);
    EXPECT_EQ(fallback.body, fixture_file("index.html"));

    // A table with no files at all has no index to look in.
    const config::EmbeddedAssetTable empty;
    // With no fallback left the answer is 500. For "/" the message names "/index.html", the path
    // it stands for, while other paths are reported as requested.
    EXPECT_EQ(serve_asset(empty, "/", kOrigin, std::nullopt).status, 500);
    EXPECT_EQ(serve_asset(empty, "/", kOrigin, std::nullopt).body, "asset not found: /index.html");

    const AssembledTable damaged({{"/index.html", damaged_html}, {"/app.css", css}});
    const AssembledTable missing({{"/app.css", css}});
    // A damaged document and a missing one must look the same from outside: the same status, the
    // same message and no policy. The origin header is still sent with the error. Both tables are
    // named objects that outlive the loop, so pointers to them are enough.
    for (const auto* table : {&damaged.table(), &missing.table()}) {
        const auto response = serve_asset(*table, "/nothing/here", kOrigin, config::kContentSecurityPolicy);
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.body, "asset not found: /nothing/here");
        ASSERT_NE(response.header("Access-Control-Allow-Origin"), nullptr);
        EXPECT_EQ(response.header("Content-Security-Policy"), nullptr);
        // A file that is there is still served.
        EXPECT_EQ(serve_asset(*table, "/app.css", kOrigin, std::nullopt).body, fixture_file("assets/style-a-b.css"));
    }
}

}  // namespace
}  // namespace marlin

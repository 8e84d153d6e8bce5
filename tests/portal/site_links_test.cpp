// Page addresses of the site and the links the UI opens with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/portal/page_url.hpp"
#include "core/portal/site_links.hpp"
#include "tests/support/recording_url_opener.hpp"

namespace marlin::portal {
namespace {

using test_support::RecordingUrlOpener;

// The first text is the production host, the second the root its pages are opened under. The two
// hosts differ, so a result shows whether it was built from the service address or from the site
// root.
const SiteSettings kSite{"launcher.marlin.test", "https://www.marlin.test/"};

// Throws instead of using a gtest assertion, because it returns a value and also runs while the
// constants below are initialised, before any test has started. A typo there ends the program at
// start-up.
net::Url url(std::string_view text) {
    auto parsed = net::Url::parse(text);
    if (!parsed) throw std::invalid_argument("bad test URL");
    return *parsed;
}

const net::Url kProduction = url("https://launcher.marlin.test/api/launcher");
const net::Url kStaging = url("https://staging.marlin.test/api/launcher");

TEST(PageUrl, ProductionHostGoesToTheSiteRootOtherHostsToTheirOwnRoot) {
    struct Case {
        const char* base;
        SiteSettings site;
        const char* path;
        const char* expected;  // null: "SERVICE_UNAVAILABLE"
    };
    const Case cases[] = {
        {"https://launcher.marlin.test/api/launcher", kSite, "/", "https://www.marlin.test/"},
        {"https://launcher.marlin.test/api/launcher", kSite, "/panel", "https://www.marlin.test/panel"},
        {"https://launcher.marlin.test/api/launcher", kSite, "/noticias/gran-evento",
         "https://www.marlin.test/noticias/gran-evento"},
        // The host alone decides, whatever the port.
        {"https://launcher.marlin.test:8443/api/launcher", kSite, "/panel", "https://www.marlin.test/panel"},
        {"https://staging.marlin.test/api/launcher", kSite, "/", "https://staging.marlin.test/"},
        {"https://staging.marlin.test/api/launcher", kSite, "/panel", "https://staging.marlin.test/panel"},
        {"https://staging.marlin.test:8443/api/launcher", kSite, "/registro",
         "https://staging.marlin.test:8443/registro"},
        {"http://localhost:8080/api/launcher", kSite, "/recuperar", "http://localhost:8080/recuperar"},
        // A host that only contains or extends the production one is another host.
        {"https://launcher.marlin.test.evil.test/api/launcher", kSite, "/panel",
         "https://launcher.marlin.test.evil.test/panel"},
        {"https://api.launcher.marlin.test/api/launcher", kSite, "/panel", "https://api.launcher.marlin.test/panel"},
        // An absolute page path replaces the root's own path.
        {"https://launcher.marlin.test/api/launcher",
         {"launcher.marlin.test", "https://www.marlin.test/es/"},
         "/panel",
         "https://www.marlin.test/panel"},
        {"https://launcher.marlin.test/api/launcher",
         {"launcher.marlin.test", "https://www.marlin.test:444/"},
         "/",
         "https://www.marlin.test:444/"},
        // The site root is only read for the production host.
        {"https://launcher.marlin.test/api/launcher", {"launcher.marlin.test", ""}, "/panel", nullptr},
        {"https://launcher.marlin.test/api/launcher", {"launcher.marlin.test", "not a url"}, "/panel", nullptr},
        {"https://launcher.marlin.test/api/launcher",
         {"launcher.marlin.test", "ftp://www.marlin.test/"},
         "/panel",
         nullptr},
        {"https://staging.marlin.test/api/launcher",
         {"launcher.marlin.test", ""},
         "/panel",
         "https://staging.marlin.test/panel"},
        // No production host: every host is its own site.
        {"https://launcher.marlin.test/api/launcher",
         {"", "https://www.marlin.test/"},
         "/panel",
         "https://launcher.marlin.test/panel"},
    };
    for (const Case& c : cases) {
        // Several rows share base and path and differ in the site root, so the root belongs in the
        // trace.
        SCOPED_TRACE(std::string(c.base) + " " + c.site.site_root + " " + c.path);
        const auto page = page_url(url(c.base), c.path, c.site);
        if (c.expected == nullptr) {
            // Must stop here on an unexpected success, since the next line reads an error that a
            // successful result does not hold.
            ASSERT_FALSE(page) << page->href();
            EXPECT_EQ(page.error().code, Code::SERVICE_UNAVAILABLE);
        } else {
            ASSERT_TRUE(page) << page.error().code;
            EXPECT_EQ(page->href(), c.expected);
        }
    }
}

TEST(OpenWebPage, EachPageOpensItsExactAddress) {
    struct Case {
        WebPage page;
        const char* production;
        const char* staging;
    };
    const Case cases[] = {
        {WebPage::recover, "https://www.marlin.test/recuperar", "https://staging.marlin.test/recuperar"},
        {WebPage::register_, "https://www.marlin.test/registro", "https://staging.marlin.test/registro"},
        {WebPage::website, "https://www.marlin.test/", "https://staging.marlin.test/"},
        {WebPage::panel, "https://www.marlin.test/panel", "https://staging.marlin.test/panel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page.name()));
        // A new recorder for each page, so the list compared below holds just this page's two
        // addresses, production first.
        RecordingUrlOpener opener;
        ASSERT_TRUE(open_web_page(kProduction, c.page, kSite, opener));
        ASSERT_TRUE(open_web_page(kStaging, c.page, kSite, opener));
        EXPECT_EQ(opener.opened(), (std::vector<std::string>{c.production, c.staging}));
        // The recorder stands in for the desktop opener, which has to refuse texts that fail
        // is_openable_url. This check shows that the built addresses would get past that rule too.
        for (const std::string& opened : opener.opened()) EXPECT_TRUE(platform::is_openable_url(opened)) << opened;
    }
}

// One recorder serves all three steps. The first two must fail before they reach it, which is
// checked before the third step makes it fail.
TEST(OpenWebPage, Failures) {
    RecordingUrlOpener opener;
    // The discord page has no path, so there is no address to build whatever the service host is.
    // It gets a code of its own, apart from that of a bad site root.
    const auto discord = open_web_page(kProduction, WebPage::discord, kSite, opener);
    ASSERT_FALSE(discord);
    EXPECT_EQ(discord.error().code, Code::LINK_UNAVAILABLE);
    // Compared word for word, so a change to this message must be made here as well.
    EXPECT_EQ(discord.error().message, "Este enlace todavía no está configurado.");

    // The production host needs the site root, and an empty one does not parse as a URL.
    const auto no_root = open_web_page(kProduction, WebPage::panel, {"launcher.marlin.test", ""}, opener);
    ASSERT_FALSE(no_root);
    EXPECT_EQ(no_root.error().code, Code::SERVICE_UNAVAILABLE);
    EXPECT_TRUE(opener.opened().empty());

    // A failing recorder still notes the address it was given. The list below therefore shows that
    // the opener was asked once, with the right address, and that its refusal came back as the
    // error.
    opener.fail = true;
    const auto refused = open_web_page(kProduction, WebPage::panel, kSite, opener);
    ASSERT_FALSE(refused);
    // A refused page reports SERVICE_UNAVAILABLE, while a refused article below reports
    // LINK_UNAVAILABLE. Keep the two apart when changing either function.
    EXPECT_EQ(refused.error().code, Code::SERVICE_UNAVAILABLE);
    EXPECT_EQ(opener.opened(), std::vector<std::string>{"https://www.marlin.test/panel"});
}

// The slug becomes the last path segment after /noticias/, on the same root that pages use for
// that host.
TEST(OpenNewsArticle, OpensTheArticlePage) {
    RecordingUrlOpener opener;
    ASSERT_TRUE(open_news_article(kProduction, "gran-evento-2024", kSite, opener));
    ASSERT_TRUE(open_news_article(kStaging, "x", kSite, opener));
    EXPECT_EQ(opener.opened(), (std::vector<std::string>{"https://www.marlin.test/noticias/gran-evento-2024",
                                                         "https://staging.marlin.test/noticias/x"}));
}

TEST(OpenNewsArticle, Failures) {
    RecordingUrlOpener opener;
    // None of these may become part of an address: "../panel" would climb out of /noticias/, "a/b"
    // would add a segment, and "a?x=1" or "a#b" would start a query or a fragment.
    for (const char* slug : {"", "Evento", "../panel", "a/b", "a?x=1", "a#b", "a%20b"}) {
        SCOPED_TRACE(slug);
        const auto result = open_news_article(kProduction, slug, kSite, opener);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, Code::VALIDATION);
    }

    // The slug is valid here, so the failure comes from the site root, which is not a URL.
    const auto no_root = open_news_article(kProduction, "a", {"launcher.marlin.test", "%"}, opener);
    ASSERT_FALSE(no_root);
    EXPECT_EQ(no_root.error().code, Code::SERVICE_UNAVAILABLE);
    // Covers the seven refused slugs as well as the bad root, since they share this recorder.
    EXPECT_TRUE(opener.opened().empty());

    opener.fail = true;
    const auto refused = open_news_article(kProduction, "a", kSite, opener);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, Code::LINK_UNAVAILABLE);
    EXPECT_EQ(opener.opened(), std::vector<std::string>{"https://www.marlin.test/noticias/a"});
}

}  // namespace
}  // namespace marlin::portal

// News images against the fake launcher API: what is requested, which
// answers become a "data:" URL, and how every other answer and transport
// failure is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/crypto/base64.hpp"
#include "core/portal/news_image.hpp"
#include "core/runtime/spawn.hpp"
#include "marlin/launcher_version.hpp"
#include "tests/support/fake_launcher_api.hpp"
#include "tests/support/time_factor.hpp"

namespace marlin::portal {
namespace {

using test::FakeLauncherApi;
using test::Reply;

// Bytes that are not text: every value, including NUL and bytes over 0x7f.
std::string image_bytes(std::size_t size) {
    std::string out(size, '\0');
    // As 131 is odd, 256 consecutive positions give 256 different bytes. The sequence starts 0x07,
    // 0x8a, which matches none of the image signatures, so the pixel size check has nothing to
    // measure in these bodies.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + 7) & 0xff);
    return out;
}

Reply image(std::string type, std::string body, int status = 200) {
    return Reply::text(status, std::move(body), std::move(type));
}

Reply untyped(std::string body) {
    // Sets nothing but the body, so the reply goes out without a content type of its own; an empty
    // type string is a separate case.
    Reply r;
    r.body = std::move(body);
    return r;
}

std::string outcome(const Result<std::string>& result) {
    // Cut to 40 characters because a data URL near the cap would flood the failure message with
    // megabytes of Base64.
    if (result) return result->substr(0, 40);
    return std::string(code_text(result.error().code));
}

class NewsImage : public ::testing::Test {
protected:
    FakeLauncherApi api;
    // Initialised from the fake server, so it must stay declared after it; members are built in
    // this order and destroyed in reverse. The qualifier still names the namespace, since lookup
    // before "::" ignores the data member called api.
    api::ApiClient client = api.client();
};

TEST_F(NewsImage, EachAcceptedTypeGivesItsDataUrl) {
    const std::string body = image_bytes(300);
    for (const char* type : {"image/jpeg", "image/webp", "image/avif", "image/png"}) {
        SCOPED_TRACE(type);
        // The same path gets a new reply on every pass, and the test relies on the latest one
        // being served.
        api.on("GET", "news-image/evento-1", image(type, body));
        const auto url = get_news_image(client, "evento-1");
        ASSERT_TRUE(url) << outcome(url);
        EXPECT_EQ(*url, std::string("data:") + type + ";base64," + crypto::base64_encode(body));
    }
}

TEST_F(NewsImage, ExactEncoding) {
    api.on("GET", "news-image/a", image("image/png", "0123456789"));
    const auto ten = get_news_image(client, "a");
    ASSERT_TRUE(ten) << outcome(ten);
    // Written out as a literal so that an error shared with the encoder cannot hide. Ten bytes
    // leave one over after three groups of three, hence the two padding signs.
    EXPECT_EQ(*ten, "data:image/png;base64,MDEyMzQ1Njc4OQ==");

    api.on("GET", "news-image/a", image("image/webp", ""));
    const auto empty = get_news_image(client, "a");
    ASSERT_TRUE(empty) << outcome(empty);
    // An empty body with an accepted type counts as success and gives a URL with nothing after the
    // comma.
    EXPECT_EQ(*empty, "data:image/webp;base64,");
}

TEST_F(NewsImage, OneBareGetOnTheSlugsPath) {
    api.on("GET", "news-image/torneo-2024", image("image/jpeg", "x"));
    ASSERT_TRUE(get_news_image(client, "torneo-2024"));
    const auto log = api.requests();
    // Must be an ASSERT, because the lines below index the log. It also shows that one call makes
    // one request.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, "/api/launcher/news-image/torneo-2024");
    EXPECT_EQ(log[0].header("User-Agent"), std::string("L2MarlinLauncher/") + build::launcher_version);
    EXPECT_FALSE(log[0].header("Authorization"));
    EXPECT_FALSE(log[0].header("Range"));
    EXPECT_TRUE(log[0].body.empty());
}

TEST_F(NewsImage, InvalidSlugIsRefusedBeforeAnyRequest) {
    for (const char* slug : {"", "Evento", "a/../../status", "a?b=1", "a--b", "%2e%2e"}) {
        SCOPED_TRACE(slug);
        const auto url = get_news_image(client, slug);
        ASSERT_FALSE(url);
        EXPECT_EQ(url.error().code, Code::VALIDATION);
        EXPECT_EQ(url.error().message, "Revisa los datos e inténtalo de nuevo.");
    }
    // Checked after the loop, so it covers the whole list: a slug with a path, a query or an
    // escape must not reach the server in some altered form.
    EXPECT_EQ(api.request_count(), 0u);
}

TEST_F(NewsImage, RefusedAnswers) {
    struct Case {
        const char* name;
        Reply reply;
    };
    const Case cases[] = {
        {"gif", image("image/gif", "GIF89a")},
        {"svg", image("image/svg+xml", "<svg/>")},
        {"upper case", image("IMAGE/PNG", "x")},
        {"mixed case", image("image/Png", "x")},
        {"with a parameter", image("image/png; charset=binary", "x")},
        {"with a bare semicolon", image("image/png;", "x")},
        {"no content type", untyped("x")},
        {"empty content type", image("", "x")},
        {"404", FakeLauncherApi::error(404, "NOT_FOUND")},
        {"404 with an image", image("image/png", "x", 404)},
        {"500 with an image", image("image/png", "x", 500)},
        {"302 to an image", Reply::redirect(302, api.url("news-image/b")).header("Content-Type", "image/png")},
        {"dropped mid-body", FakeLauncherApi::drop_after(image("image/png", image_bytes(4000)), 1000)},
        {"dropped after the head", FakeLauncherApi::drop_after(image("image/png", image_bytes(4000)), 0)},
        {"shorter than announced",
         [] {
             Reply r = image("image/png", image_bytes(100));
             // Announces 200 bytes for a body of 100 and then closes, so the client meets the end
             // of the stream early instead of waiting for the rest.
             r.content_length = 200;
             r.close = true;
             return r;
         }()},
    };
    // A real image waits at the redirect's target, so a client that followed it would return a URL
    // and fail the case below.
    api.on("GET", "news-image/b", image("image/png", "not this one"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api.on("GET", "news-image/a", c.reply);
        const auto url = get_news_image(client, "a");
        ASSERT_FALSE(url) << *url;
        EXPECT_EQ(url.error().code, Code::NEWS_IMAGE);
        EXPECT_EQ(url.error().message, "No pudimos cargar la imagen de esta noticia.");
        // Transfers that break off partway are among these cases, and they too must be reported as
        // an image failure and not as a lost connection, since the server had been reached.
        EXPECT_FALSE(url.error().offline);
    }
    EXPECT_TRUE(api.requests("GET", "news-image/b").empty());  // the redirect was not followed
}

TEST_F(NewsImage, SizeCap) {
    struct Case {
        const char* name;
        Reply reply;
        bool accepted;
    };
    const std::string at_cap = image_bytes(kMaxNewsImageBytes);
    const std::string over_cap = image_bytes(kMaxNewsImageBytes + 1);
    // Both sizes are sent with and without an announced length. Without one, the client can judge
    // by the bytes it has received alone, and the limit must fall on the same byte.
    const Case cases[] = {
        {"exactly 2 MiB", image("image/avif", at_cap), true},
        {"exactly 2 MiB, no length", FakeLauncherApi::close_delimited(image("image/avif", at_cap)), true},
        {"one byte more", image("image/avif", over_cap), false},
        {"one byte more, no length", FakeLauncherApi::close_delimited(image("image/avif", over_cap)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api.on("GET", "news-image/big", c.reply);
        const auto url = get_news_image(client, "big");
        if (c.accepted) {
            ASSERT_TRUE(url) << outcome(url);
            EXPECT_EQ(*url, "data:image/avif;base64," + crypto::base64_encode(at_cap));
        } else {
            ASSERT_FALSE(url);
            EXPECT_EQ(url.error().code, Code::NEWS_IMAGE);
        }
    }
}

// A few KiB can announce a picture whose pixels the web view would hold in
// hundreds of MiB; the header is read whatever type the server named, as
// the web view picks its decoder by the bytes.
TEST_F(NewsImage, PixelSizeCap) {
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    const auto png = [&](std::uint32_t width, std::uint32_t height) {
        // The 12000 bytes after the header are filler, not pixel data, so a cap on the download
        // could not catch these files. The explicit lengths keep the zero bytes in the literals.
        return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) +
               std::string("\x08\x06\0\0\0", 5) + image_bytes(12000);
    };
    const auto gif = [](std::uint16_t side) {
        const std::string sides{static_cast<char>(side & 0xff), static_cast<char>(side >> 8),
                                static_cast<char>(side & 0xff), static_cast<char>(side >> 8)};
        // The frame lies at 0, 0 and has the same sides as the screen. It is needed because a GIF
        // without a frame is unreadable and would be refused for that instead of its size.
        return "GIF89a" + sides + std::string(3, '\0') + "," + std::string(4, '\0') + sides +
               std::string("\0\2\2\x4c\1\0;", 7);
    };
    struct Case {
        const char* name;
        const char* type;
        std::string body;
        bool accepted;
    };
    // The limit applies to a side and not to the area: the full square passes while a strip one
    // pixel high and one too wide is refused. At four bytes per pixel, 10000 by 10000 would take
    // 400 million bytes.
    const Case cases[] = {
        {"at the cap", "image/png", png(kMaxNewsImageSide, kMaxNewsImageSide), true},
        {"one pixel wider", "image/png", png(kMaxNewsImageSide + 1, 1), false},
        {"one pixel taller", "image/png", png(1, kMaxNewsImageSide + 1), false},
        {"10000 by 10000", "image/png", png(10000, 10000), false},
        {"a large GIF named a PNG", "image/png", gif(10000), false},
        {"a small GIF named a WebP", "image/webp", gif(64), true},
        {"a PNG whose header is cut short", "image/png", png(1, 1).substr(0, 20), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api.on("GET", "news-image/a", image(c.type, c.body));
        const auto url = get_news_image(client, "a");
        if (c.accepted) {
            ASSERT_TRUE(url) << outcome(url);
            // The URL keeps the type the server named, even where the bytes are a GIF called a
            // WebP.
            EXPECT_EQ(*url, std::string("data:") + c.type + ";base64," + crypto::base64_encode(c.body));
        } else {
            ASSERT_FALSE(url) << *url;
            EXPECT_EQ(url.error().code, Code::NEWS_IMAGE);
            EXPECT_FALSE(url.error().offline);
        }
    }
}

// The cap stops the transfer the moment it is crossed: with the rest of an
// over-large body held back by the server, the answer comes back at once
// instead of after the client's 15 s time-out.
TEST_F(NewsImage, OverLargeBodyIsNotReadPastTheCap) {
    auto gate = std::make_shared<test::Gate>();
    struct Case {
        const char* name;
        Reply reply;
    };
    const std::string body = image_bytes(kMaxNewsImageBytes + 1 + 65536);
    // The first reply sends no body at all, so its announced length must be enough to refuse it.
    // The second stops one byte past the cap, the earliest point at which a body of unknown length
    // can be refused.
    const Case cases[] = {
        {"announced", FakeLauncherApi::stall_in_body(image("image/jpeg", body), 0, gate)},
        {"not announced", FakeLauncherApi::stall_in_body(FakeLauncherApi::close_delimited(image("image/jpeg", body)),
                                                         kMaxNewsImageBytes + 1, gate)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api.on("GET", "news-image/big", c.reply);
        auto task = runtime::spawn([this] { return get_news_image(client, "big"); });
        // The call runs in a task so that the wait can be bounded. Ten seconds, before scaling, is
        // less than the client's time-out; a client that waited for the remaining bytes would also
        // end in an error, and only the time tells the two apart.
        ASSERT_EQ(task.wait_for(test_support::scaled(std::chrono::seconds(10))), runtime::WaitStatus::ready);
        const auto url = task.join();
        ASSERT_FALSE(url);
        EXPECT_EQ(url.error().code, Code::NEWS_IMAGE);
    }
    gate->open();
}

TEST(NewsImageTransport, NoConnectionIsOffline) {
    // Nothing listens on the port, so the attempt fails while connecting, which is what sets
    // connectFailed as well as offline.
    const std::string base = "https://127.0.0.1:" + std::to_string(test::HttpsServer::unused_port()) + "/api/launcher";
    const auto client = api::ApiClient::create(base, api::PlainHttp::refused, FakeLauncherApi::ca_file());
    ASSERT_TRUE(client);
    const auto url = get_news_image(*client, "a");
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().code, Code::OFFLINE);
    EXPECT_TRUE(url.error().offline);
    EXPECT_TRUE(url.error().connectFailed);
}

TEST(NewsImageTransport, UntrustedServerIsOffline) {
    FakeLauncherApi api;
    api.on("GET", "news-image/a", image("image/png", "x"));
    // Created without the fake server's CA file, so its certificate cannot be verified. A good
    // image is registered, which means a client that went on regardless would succeed and fail the
    // test.
    const auto client = api::ApiClient::create(api.base(), api::PlainHttp::refused);  // the system store only
    ASSERT_TRUE(client);
    const auto url = get_news_image(*client, "a");
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().code, Code::OFFLINE);
    // The connection ends in the TLS handshake, before an HTTP request is sent, so the server has
    // none to count.
    EXPECT_EQ(api.request_count(), 0u);
}

}  // namespace
}  // namespace marlin::portal

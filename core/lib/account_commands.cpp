// The account and site commands: the session's and the portal's operations.
#include "core/api/api_client.hpp"
#include "core/lib/commands.hpp"
#include "core/models/secret_text.hpp"
#include "core/portal/news_image.hpp"
#include "core/portal/site_links.hpp"
#include "core/portal/status.hpp"
#include "core/session/session_manager.hpp"
#include "core/text/wipe.hpp"

namespace marlin::lib::commands {

namespace {

// Takes the text by value, so that the copy held here can be wiped once the SecretText has been
// built from it. An absent text stays absent.
std::optional<models::SecretText> secret(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    models::SecretText out(*text);
    wipe_text(*text);
    return out;
}

}  // namespace

// Each reader that gives nothing has already refused the call, so the body only has to return. The
// first bad argument is therefore the one reported.
void login(CommandCall& call) {
    auto session = call.service<session::SessionManager>("state");
    if (!session) return;
    auto email = call.text("email");
    if (!email) return;
    auto password = call.text("password");
    if (!password) return;
    auto remember = call.boolean("remember");
    // Tests whether the argument was refused, not its value: a false is a present answer and goes
    // on to the session.
    if (!remember) return;
    // The password is known to be present here, so secret() gives a value and can be dereferenced.
    call.answer(session->login(*email, *secret(std::move(password)), *remember));
}

void login_2fa(CommandCall& call) {
    auto session = call.service<session::SessionManager>("state");
    if (!session) return;
    auto code = call.optional_text("code");
    // Two layers: the outer one is empty when the argument was refused, the inner one when the key
    // is missing or null. A call with only "code" thus reaches the session with an absent recovery
    // code.
    if (!code) return;
    auto recovery = call.optional_text("recoveryCode");
    if (!recovery) return;
    call.answer(session->login_2fa(secret(std::move(*code)), secret(std::move(*recovery))));
}

void logout(CommandCall& call) {
    // With no session, service() has refused the call by itself, so no else branch is needed.
    if (auto session = call.service<session::SessionManager>("state")) call.answer(session->logout());
}

void get_me(CommandCall& call) {
    if (auto session = call.service<session::SessionManager>("state")) call.answer(session->me());
}

void get_accounts(CommandCall& call) {
    if (auto session = call.service<session::SessionManager>("state")) call.answer(session->accounts());
}

void restore_session(CommandCall& call) {
    if (auto session = call.service<session::SessionManager>("state")) call.answer(session->restore());
}

void open_web(CommandCall& call) {
    auto session = call.service<session::SessionManager>("state");
    if (!session) return;
    // Read as an enumeration, so a page name that WebPage does not accept is refused before
    // anything is opened.
    auto page = call.web_page("page");
    if (!page) return;
    call.answer(portal::open_web_page(session->api().base(), *page, call.shell().settings.site, *call.shell().opener));
}

void get_status(CommandCall& call) {
    if (auto portal = call.service<api::ApiClient>("portal")) call.answer(portal::get_status(*portal));
}

void get_news_image(CommandCall& call) {
    // The service is found by its type; "portal" is only the name given in the refusal when it is
    // missing.
    auto portal = call.service<api::ApiClient>("portal");
    if (!portal) return;
    auto slug = call.text("slug");
    if (!slug) return;
    call.answer(portal::get_news_image(*portal, *slug));
}

void open_news(CommandCall& call) {
    auto portal = call.service<api::ApiClient>("portal");
    if (!portal) return;
    auto slug = call.text("slug");
    if (!slug) return;
    call.answer(portal::open_news_article(portal->base(), *slug, call.shell().settings.site, *call.shell().opener));
}

}  // namespace marlin::lib::commands

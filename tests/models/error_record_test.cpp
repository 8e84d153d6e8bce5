/*
 * Checks how ErrorRecord values are built: from a received text through the catalogue, directly
 * for the offline, credential and expired session cases, and from a Code. The catalogue rows and
 * the list of codes are walked in full, so a new row or code needs the counts here changed. A text
 * that is not accepted becomes SERVICE_UNAVAILABLE instead of failing, and the different routes to
 * one code must give equal records.
 */
#include "core/models/error_record.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "core/models/error_catalogue.hpp"

namespace marlin::models {
namespace {

TEST(ErrorRecordFromCode, EveryAcceptedTextGivesItsRow) {
    ASSERT_EQ(catalogue::kRows.size(), 53u);
    // Counts the rows whose accepted text is the code itself. The other 53 - 51 = 2 rows are the
    // aliases BODY, which gives VALIDATION, and UNAUTHENTICATED, which gives SESSION_EXPIRED.
    int self = 0;
    for (const auto& row : catalogue::kRows) {
        const ErrorRecord e = ErrorRecord::from_code(row.accepted);
        EXPECT_EQ(code_text(e.code), row.code) << row.accepted;
        EXPECT_EQ(e.message, row.message) << row.accepted;
        EXPECT_FALSE(e.offline);
        EXPECT_FALSE(e.connectFailed);
        if (row.code == row.accepted) ++self;
    }
    EXPECT_EQ(self, 51);
}

TEST(ErrorRecordFromCode, AliasesAndNearMisses) {
    struct Case {
        std::string text;
        Code code;
    };
    // Matching is exact: other case, a space at either end, or one extra letter falls back to
    // SERVICE_UNAVAILABLE. SESSION_EXPIRED, OFFLINE and CREDENTIAL_STORAGE are real codes, but a
    // received text may not name them. The explicit length 5 keeps the NUL in the last text;
    // without it the string would end at BODY and match.
    const Case cases[] = {
        {"BODY", Code::VALIDATION},
        {"UNAUTHENTICATED", Code::SESSION_EXPIRED},
        {"UPDATE_BUSY", Code::UPDATE_BUSY},
        {"LAUNCHER_UPDATE_GAME_RUNNING", Code::LAUNCHER_UPDATE_GAME_RUNNING},
        {"body", Code::SERVICE_UNAVAILABLE},
        {"Body", Code::SERVICE_UNAVAILABLE},
        {"update_busy", Code::SERVICE_UNAVAILABLE},
        {"UPDATE_BUSY ", Code::SERVICE_UNAVAILABLE},
        {" UPDATE_BUSY", Code::SERVICE_UNAVAILABLE},
        {"UPDATE_BUSYX", Code::SERVICE_UNAVAILABLE},
        {"BODYX", Code::SERVICE_UNAVAILABLE},
        {"", Code::SERVICE_UNAVAILABLE},
        {"ABC", Code::SERVICE_UNAVAILABLE},
        {std::string(29, 'A'), Code::SERVICE_UNAVAILABLE},
        {"LAUNCHER_UPDATE_GAME_RUNNINGX", Code::SERVICE_UNAVAILABLE},
        {"SESSION_EXPIRED", Code::SERVICE_UNAVAILABLE},
        {"OFFLINE", Code::SERVICE_UNAVAILABLE},
        {"CREDENTIAL_STORAGE", Code::SERVICE_UNAVAILABLE},
        {std::string("BODY\0", 5), Code::SERVICE_UNAVAILABLE},
    };
    for (const auto& c : cases) {
        const ErrorRecord e = ErrorRecord::from_code(c.text);
        // The quotes make a leading or trailing space visible in a failure message.
        EXPECT_EQ(e.code, c.code) << '"' << c.text << '"';
        EXPECT_FALSE(e.offline) << c.text;
    }
    EXPECT_EQ(ErrorRecord::from_code("nope").message, "El servicio no está disponible. Inténtalo más tarde.");
    EXPECT_EQ(ErrorRecord::from_code("BODY").message, "Revisa los datos e inténtalo de nuevo.");
}

TEST(ErrorRecordDirect, TheThreeBuiltRecords) {
    // With no cause given, connectFailed stays false; only the connect_failed cause sets it, and
    // the code does not change.
    const ErrorRecord offline = ErrorRecord::offline_error();
    EXPECT_EQ(offline.code, Code::OFFLINE);
    EXPECT_EQ(offline.message, "No pudimos conectar. Revisa tu conexión e inténtalo de nuevo.");
    EXPECT_TRUE(offline.offline);
    EXPECT_FALSE(offline.connectFailed);
    EXPECT_TRUE(ErrorRecord::offline_error(OfflineCause::connect_failed).connectFailed);

    const ErrorRecord cred = ErrorRecord::credential_storage();
    EXPECT_EQ(cred.code, Code::CREDENTIAL_STORAGE);
    EXPECT_EQ(cred.message,
              "No pudimos actualizar la sesión guardada en el almacén de claves del sistema. Inténtalo de nuevo.");
    EXPECT_FALSE(cred.offline);

    const ErrorRecord expired = ErrorRecord::session_expired();
    EXPECT_EQ(expired.code, Code::SESSION_EXPIRED);
    // The expired session has no accepted text of its own name, so its message is compared through
    // the alias.
    EXPECT_EQ(expired.message, ErrorRecord::from_code("UNAUTHENTICATED").message);
    EXPECT_FALSE(expired.offline);
}

TEST(ErrorRecordOf, EveryCodeHasItsTextAndTheCatalogueMessage) {
    // The set holds views, not copies, so the texts from code_text must stay valid until the test
    // ends.
    std::set<std::string_view> texts;
    for (std::size_t i = 0; i < codes::kCount; ++i) {
        // The cast relies on the codes being numbered from 0 to kCount - 1 without gaps.
        const Code code = static_cast<Code>(i);
        const ErrorRecord e = ErrorRecord::of(code);
        EXPECT_EQ(e.code, code);
        EXPECT_FALSE(e.connectFailed);
        // insert reports false for a text already present, so two codes sharing one text fail
        // here.
        EXPECT_TRUE(texts.insert(code_text(code)).second) << code_text(code);
        // A code named by an answer gives the same record as the code itself.
        const ErrorRecord named = ErrorRecord::from_code(code_text(code));
        // Codes whose own text is not accepted come back as SERVICE_UNAVAILABLE, so there is
        // nothing to compare for them. For the others the whole record must match, message and
        // flags included.
        if (named.code == code) {
            EXPECT_EQ(named, e);
        }
    }
    // The catalogue's 52 codes, and the two that only the core makes.
    EXPECT_EQ(texts.size(), 54u);
    for (const auto& row : catalogue::kRows) EXPECT_TRUE(texts.contains(row.code)) << row.code;
    // of() must also set what the direct builders set: for OFFLINE that includes the offline flag,
    // not just code and message.
    EXPECT_EQ(ErrorRecord::of(Code::OFFLINE), ErrorRecord::offline_error());
    EXPECT_EQ(ErrorRecord::of(Code::CREDENTIAL_STORAGE), ErrorRecord::credential_storage());
    EXPECT_EQ(ErrorRecord::of(Code::SESSION_EXPIRED), ErrorRecord::session_expired());
    EXPECT_EQ(fail(Code::UPDATE_BUSY).error(), ErrorRecord::from_code("UPDATE_BUSY"));
}

// This build runs on Linux: no message a player reads names another system.
TEST(ErrorRecordOf, NoMessageNamesWindows) {
    // Walking the codes rather than the catalogue rows also covers the messages of OFFLINE and
    // CREDENTIAL_STORAGE, which have no row.
    for (std::size_t i = 0; i < codes::kCount; ++i) {
        const ErrorRecord e = ErrorRecord::of(static_cast<Code>(i));
        EXPECT_EQ(e.message.find("Windows"), std::string::npos) << code_text(e.code) << ": " << e.message;
    }
}

TEST(ErrorRecordOf, PrintsAsItsText) {
    std::ostringstream out;
    // GoogleTest prints values through this operator, so a failed comparison of codes shows names
    // instead of numbers.
    out << Code::GAME_LAUNCH_COOLDOWN;
    EXPECT_EQ(out.str(), "GAME_LAUNCH_COOLDOWN");
}

}  // namespace
}  // namespace marlin::models

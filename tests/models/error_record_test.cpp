#include "core/models/error_record.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/models/error_catalogue.hpp"

namespace marlin::models {
namespace {

TEST(ErrorRecordFromCode, EveryAcceptedTextGivesItsRow) {
    ASSERT_EQ(catalogue::rows.size(), 53u);
    int self = 0;
    for (const auto& row : catalogue::rows) {
        const ErrorRecord e = ErrorRecord::from_code(row.accepted);
        EXPECT_EQ(e.code, row.code) << row.accepted;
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
        std::string_view code;
    };
    const Case cases[] = {
        {"BODY", "VALIDATION"},
        {"UNAUTHENTICATED", "SESSION_EXPIRED"},
        {"UPDATE_BUSY", "UPDATE_BUSY"},
        {"LAUNCHER_UPDATE_GAME_RUNNING", "LAUNCHER_UPDATE_GAME_RUNNING"},
        {"body", "SERVICE_UNAVAILABLE"},
        {"Body", "SERVICE_UNAVAILABLE"},
        {"update_busy", "SERVICE_UNAVAILABLE"},
        {"UPDATE_BUSY ", "SERVICE_UNAVAILABLE"},
        {" UPDATE_BUSY", "SERVICE_UNAVAILABLE"},
        {"UPDATE_BUSYX", "SERVICE_UNAVAILABLE"},
        {"BODYX", "SERVICE_UNAVAILABLE"},
        {"", "SERVICE_UNAVAILABLE"},
        {"ABC", "SERVICE_UNAVAILABLE"},
        {std::string(29, 'A'), "SERVICE_UNAVAILABLE"},
        {"LAUNCHER_UPDATE_GAME_RUNNINGX", "SERVICE_UNAVAILABLE"},
        {"SESSION_EXPIRED", "SERVICE_UNAVAILABLE"},
        {"OFFLINE", "SERVICE_UNAVAILABLE"},
        {"CREDENTIAL_STORAGE", "SERVICE_UNAVAILABLE"},
        {std::string("BODY\0", 5), "SERVICE_UNAVAILABLE"},
    };
    for (const auto& c : cases) {
        const ErrorRecord e = ErrorRecord::from_code(c.text);
        EXPECT_EQ(e.code, c.code) << '"' << c.text << '"';
        EXPECT_FALSE(e.offline) << c.text;
    }
    EXPECT_EQ(ErrorRecord::from_code("nope").message, "El servicio no está disponible. Inténtalo más tarde.");
    EXPECT_EQ(ErrorRecord::from_code("BODY").message, "Revisa los datos e inténtalo de nuevo.");
}

TEST(ErrorRecordDirect, TheThreeBuiltRecords) {
    const ErrorRecord offline = ErrorRecord::offline_error();
    EXPECT_EQ(offline.code, "OFFLINE");
    EXPECT_EQ(offline.message, "No pudimos conectar. Revisa tu conexión e inténtalo de nuevo.");
    EXPECT_TRUE(offline.offline);
    EXPECT_FALSE(offline.connectFailed);
    EXPECT_TRUE(ErrorRecord::offline_error(true).connectFailed);

    const ErrorRecord cred = ErrorRecord::credential_storage();
    EXPECT_EQ(cred.code, "CREDENTIAL_STORAGE");
    EXPECT_EQ(cred.message, "No pudimos actualizar la sesión guardada en Windows. Inténtalo de nuevo.");
    EXPECT_FALSE(cred.offline);

    const ErrorRecord expired = ErrorRecord::session_expired();
    EXPECT_EQ(expired.code, "SESSION_EXPIRED");
    EXPECT_EQ(expired.message, ErrorRecord::from_code("UNAUTHENTICATED").message);
    EXPECT_FALSE(expired.offline);
}

}  // namespace
}  // namespace marlin::models

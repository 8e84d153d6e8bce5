/*
 * Pins the exact JSON text that the update and launch status records are written as. Most cases
 * fill a record, pass it to json::to_bytes and compare the whole result with a literal, so a
 * renamed key, a changed key order or another number format fails. The percent cases search for
 * one fragment instead. The all-zero timings text is shared: it is checked by itself first, then
 * spliced into the text of a status record that carries timings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json/json.hpp"
#include "core/models/progress_records.hpp"

namespace marlin::models {
namespace {

// The three adjacent raw literals join into one string without line breaks or spaces, which is
// what the writer must produce. Durations show as 0.0 and counts as 0, so the text also tells
// floating-point fields from integer ones.
constexpr const char* kZeroTimings =
    R"({"totalMs":0.0,"manifestMs":0.0,"signatureMs":0.0,"parseMs":0.0,"validationMs":0.0,)"
    R"("cacheReadMs":0.0,"metadataMs":0.0,"hashingMs":0.0,"comparisonMs":0.0,"cacheWriteMs":0.0,)"
    R"("downloadInstallMs":0.0,"hashedFiles":0,"hashBytes":0,"metadataFiles":0,"cacheHits":0,"progressEvents":0})";

TEST(UpdateTimingsWrite, SixteenKeysInOrder) {
    EXPECT_EQ(json::to_bytes(UpdateTimings{}), kZeroTimings);

    // The values cover the forms a double can take: 100.0 keeps its fraction, 1e-6 and 1e17 go out
    // with an exponent and without a plus sign or padding, and 250000.0 stays in plain notation.
    UpdateTimings t;
    t.totalMs = 12345.678;
    t.manifestMs = 100.0;
    t.signatureMs = 0.25;
    t.parseMs = 1e-6;
    t.validationMs = 3.0;
    t.cacheReadMs = 0.1;
    t.metadataMs = 250000.0;
    t.hashingMs = 1e17;
    // JSON has no token for NaN, so the key stays in place with null as its value.
    t.comparisonMs = std::numeric_limits<double>::quiet_NaN();
    t.cacheWriteMs = 4.5;
    t.downloadInstallMs = 99.9;
    t.hashedFiles = 7;
    // This is the largest 64-bit unsigned value. A writer that went through double or a signed
    // type could not give back these digits.
    t.hashBytes = 18446744073709551615u;
    t.metadataFiles = 100000;
    t.cacheHits = 99993;
    t.progressEvents = 42;
    EXPECT_EQ(json::to_bytes(t),
              R"({"totalMs":12345.678,"manifestMs":100.0,"signatureMs":0.25,"parseMs":1e-6,"validationMs":3.0,)"
              R"("cacheReadMs":0.1,"metadataMs":250000.0,"hashingMs":1e17,"comparisonMs":null,"cacheWriteMs":4.5,)"
              R"("downloadInstallMs":99.9,"hashedFiles":7,"hashBytes":18446744073709551615,)"
              R"("metadataFiles":100000,"cacheHits":99993,"progressEvents":42})");
}

TEST(UpdateStatusWrite, InitialRecord) {
    const std::string initial =
        R"({"clientAction":"checking","verificationMode":"quick","retryAction":"assess","diagnostics":null,)"
        R"("runId":0,"revision":0,"phase":"idle","downloadState":"waiting","downloadTotalKnown":false,)"
        R"("verificationState":"waiting","verificationStage":"manifest","verificationTotalKnown":false,)"
        R"("percent":0.0,"currentFile":null,"downloaded":0,"total":0,"bytesPerSecond":0,"etaSeconds":null,)"
        R"("checkedFiles":0,"totalFiles":0,"version":null,"error":null})";
    EXPECT_EQ(json::to_bytes(UpdateStatus{}), initial);

    // A snapshot of an engine that has not run a job always carries its
    // timing record.
    UpdateStatus snapshot;
    snapshot.diagnostics = UpdateTimings{};
    snapshot.diagnostics->progressEvents = 3;
    // Both replacements cut exactly 18 characters, the length of "progressEvents":0 and of
    // "diagnostics":null with their quotes. Changing either search text means changing that count
    // too, or the splice leaves stray characters behind.
    std::string zero_with_pushes = kZeroTimings;
    zero_with_pushes.replace(zero_with_pushes.find("\"progressEvents\":0"), 18, "\"progressEvents\":3");
    std::string expected = initial;
    expected.replace(expected.find("\"diagnostics\":null"), 18, "\"diagnostics\":" + zero_with_pushes);
    EXPECT_EQ(json::to_bytes(snapshot), expected);
}

TEST(UpdateStatusWrite, DownloadInProgress) {
    UpdateStatus s;
    s.clientAction = "download";
    s.verificationMode = "full";
    s.retryAction = "repair";
    s.runId = 4;
    s.revision = 1234;
    s.phase = "downloading";
    s.downloadState = "active";
    s.downloadTotalKnown = true;
    s.verificationState = "active";
    s.verificationStage = "downloaded";
    s.verificationTotalKnown = true;
    s.percent = 99.9;
    // The hex escapes spell UTF-8 bytes, and the quotes around x test escaping inside the same
    // path. The expected text switches to an ordinary literal for this part because a raw literal
    // would keep the backslash escapes as typed.
    s.currentFile = "system/Espa\xC3\xB1ol/\xE3\x83\x86\"x\".utx";
    // Both sizes are above 4294967295, so a byte counter narrowed to 32 bits would show up here.
    s.downloaded = 5'000'000'000u;
    s.total = 5'000'000'001u;
    s.bytesPerSecond = 12'500'000;
    s.etaSeconds = 1;
    s.checkedFiles = 17;
    s.totalFiles = 18;
    s.version = "2024.11-r2";
    s.error = ErrorRecord::from_code("UPDATE_DOWNLOAD");
    // Non-ASCII characters go out as UTF-8; only JSON's own characters are escaped.
    EXPECT_EQ(
        json::to_bytes(s),
        R"({"clientAction":"download","verificationMode":"full","retryAction":"repair","diagnostics":null,)"
        R"("runId":4,"revision":1234,"phase":"downloading","downloadState":"active","downloadTotalKnown":true,)"
        R"("verificationState":"active","verificationStage":"downloaded","verificationTotalKnown":true,)"
        "\"percent\":99.9,\"currentFile\":\"system/Espa\xC3\xB1ol/\xE3\x83\x86\\\"x\\\".utx\","
        R"("downloaded":5000000000,"total":5000000001,"bytesPerSecond":12500000,"etaSeconds":1,)"
        R"("checkedFiles":17,"totalFiles":18,"version":"2024.11-r2","error":{"code":"UPDATE_DOWNLOAD",)"
        R"("message":"No pudimos completar o verificar la descarga. Reintenta para continuar desde los archivos parciales.",)"
        R"("offline":false}})");
}

TEST(UpdateStatusWrite, PercentIsAlwaysAFloatAndNullWhenNotFinite) {
    struct Case {
        double percent;
        std::string text;
    };
    const Case cases[] = {
        {100.0, "\"percent\":100.0,"},
        {99.9, "\"percent\":99.9,"},
        {0.0, "\"percent\":0.0,"},
        {1.0 / 3.0 * 100.0, "\"percent\":33.33333333333333,"},
        {std::numeric_limits<double>::infinity(), "\"percent\":null,"},
        {std::nan(""), "\"percent\":null,"},
    };
    for (const Case& c : cases) {
        UpdateStatus s;
        s.percent = c.percent;
        // The key in front and the comma behind pin both ends of the number, so 100.0 cannot match
        // as part of a longer value.
        EXPECT_NE(json::to_bytes(s).find(c.text), std::string::npos) << c.text;
    }
}

TEST(LaunchStatusWrite, EmptyAndFilledRegistry) {
    // An empty registry still writes its attempts key, as an empty array and not as null.
    EXPECT_EQ(json::to_bytes(LaunchStatus{7, {}}), R"({"revision":7,"attempts":[]})");

    LaunchStatus s;
    s.revision = 18446744073709551615u;
    s.attempts.push_back(LaunchAttempt{"1001", true, "starting", 0, std::nullopt});
    s.attempts.push_back(
        LaunchAttempt{"acc\xC3\xB1", false, "cooldown", 1500, ErrorRecord::from_code("GAME_LAUNCH_COOLDOWN")});
    EXPECT_EQ(json::to_bytes(s),
              R"({"revision":18446744073709551615,"attempts":[)"
              R"({"gameAccountId":"1001","pending":true,"phase":"starting","retryAfterMs":0,"error":null},)"
              "{\"gameAccountId\":\"acc\xC3\xB1\","
              R"("pending":false,"phase":"cooldown","retryAfterMs":1500,"error":{"code":"GAME_LAUNCH_COOLDOWN",)"
              R"("message":"Esta cuenta ya se está iniciando. Espera al menos dos segundos y vuelve a intentarlo.",)"
              R"("offline":false}}]})");
}

}  // namespace
}  // namespace marlin::models

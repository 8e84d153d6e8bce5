/*
 * Checks the log functions by catching what reaches GLib's structured log writer. One writer is
 * installed for the whole suite and forwards to whichever record list the running test has put in
 * `captured`. A test logs, then compares the collected domain, message and level.
 */
#include "core/platform/log.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <glib.h>

namespace {

struct Record {
    std::string domain;
    std::string message;
    GLogLevelFlags level;
};

// Points at the running test's records, and is null between tests so that late messages do not
// reach a destroyed list.
std::vector<Record>* captured = nullptr;

GLogWriterOutput capture(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    if (captured == nullptr) return G_LOG_WRITER_UNHANDLED;
    Record record{{}, {}, level};
    for (gsize i = 0; i < count; ++i) {
        const std::string key = fields[i].key;
        const auto* value = static_cast<const char*>(fields[i].value);
        // GLib gives a negative length for NUL-terminated values; otherwise the length rules and a
        // terminator may be absent.
        const std::string text = fields[i].length < 0 ? std::string(value) : std::string(value, fields[i].length);
        if (key == "GLIB_DOMAIN") record.domain = text;
        if (key == "MESSAGE") record.message = text;
    }
    captured->push_back(record);
    return G_LOG_WRITER_HANDLED;
}

class LogTest : public ::testing::Test {
protected:
    // GLib allows the writer to be set only once per process, so it is done per suite and not in
    // SetUp.
    static void SetUpTestSuite() { g_log_set_writer_func(capture, nullptr, nullptr); }
    void SetUp() override { captured = &records_; }
    void TearDown() override { captured = nullptr; }
    std::vector<Record> records_;
};

TEST_F(LogTest, RecordsCarryDomainMessageAndANonFatalLevel) {
    marlin::platform::log::warning("marlin-test", "first");
    // The view covers only the first 6 characters, "second", so reading on to the terminator would
    // log too much.
    marlin::platform::log::error("marlin-test", std::string_view("second, cut here", 6));
    ASSERT_EQ(records_.size(), 2u);
    EXPECT_EQ(records_[0].domain, "marlin-test");
    EXPECT_EQ(records_[0].message, "first");
    EXPECT_EQ(records_[1].message, "second");
    // GLib always treats G_LOG_LEVEL_ERROR as fatal and ends the process, so even error() must log
    // at another level.
    EXPECT_FALSE(records_[1].level & G_LOG_LEVEL_ERROR);
}

TEST_F(LogTest, CaughtDescribesTheExceptionBeingHandled) {
    try {
        throw std::runtime_error("disk on fire");
    } catch (...) {
        marlin::platform::log::caught("marlin-test", "saving");
    }
    try {
        // An int does not derive from std::exception and has no what(), which leads to the fixed
        // text.
        throw 42;
    } catch (...) {
        marlin::platform::log::caught("marlin-test", "loading");
    }
    ASSERT_EQ(records_.size(), 2u);
    EXPECT_EQ(records_[0].message, "saving: disk on fire");
    EXPECT_EQ(records_[1].message, "loading: unknown exception");
}

}  // namespace

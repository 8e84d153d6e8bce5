/*
 * Passes log records to GLib's structured logging and turns the exception being handled into such
 * a record. Both entry points are noexcept and swallow their own failures, so logging cannot upset
 * the caller.
 */
#include "core/platform/log.hpp"

#include <glib.h>

#include <exception>
#include <string>

namespace marlin::platform::log {

namespace {

GLogLevelFlags glib_level(Level level) noexcept {
    switch (level) {
        case Level::debug: return G_LOG_LEVEL_DEBUG;
        case Level::info: return G_LOG_LEVEL_INFO;
        case Level::warning: return G_LOG_LEVEL_WARNING;
        case Level::error: break;
    }
    // G_LOG_LEVEL_ERROR would abort the program; a failure we report is not fatal.
    return G_LOG_LEVEL_CRITICAL;
}

}  // namespace

void write(Level level, std::string_view domain, std::string_view message) noexcept {
    try {
        const std::string domain_text(domain);
        const GLogField fields[] = {
            {"GLIB_DOMAIN", domain_text.c_str(), -1},
            {"MESSAGE", message.data(), static_cast<gssize>(message.size())},
        };
        g_log_structured_array(glib_level(level), fields, G_N_ELEMENTS(fields));
    } catch (...) {
        // Out of memory while logging: the record is dropped.
    }
}

// Call this inside a catch block: the bare throw raises the current exception again to learn its
// type, and with none active it would end the program.
void caught(std::string_view domain, std::string_view context) noexcept {
    try {
        std::string text(context);
        try {
            throw;
        } catch (const std::exception& error) {
            text += ": ";
            text += error.what();
        } catch (...) {
            text += ": unknown exception";
        }
        write(Level::error, domain, text);
    } catch (...) {
    }
}

}  // namespace marlin::platform::log

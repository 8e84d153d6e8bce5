#include "core/models/error_record.hpp"

#include <algorithm>

#include "core/models/error_catalogue.hpp"

namespace marlin::models {

namespace {

constexpr std::string_view kServiceUnavailable = "SERVICE_UNAVAILABLE";

constexpr bool row_less(const catalogue::Row& row, std::string_view text) noexcept {
    if (row.accepted.size() != text.size()) return row.accepted.size() < text.size();
    return row.accepted < text;
}

constexpr bool rows_sorted() {
    for (std::size_t i = 1; i < catalogue::rows.size(); ++i) {
        if (!row_less(catalogue::rows[i - 1], catalogue::rows[i].accepted)) return false;
    }
    return true;
}
static_assert(rows_sorted(), "catalogue rows must be ordered by length, then text");

constexpr const catalogue::Row* find_row(std::string_view text) noexcept {
    const auto* end = catalogue::rows.data() + catalogue::rows.size();
    const auto* it = std::lower_bound(catalogue::rows.data(), end, text, row_less);
    if (it != end && it->accepted == text) return it;
    return nullptr;
}

constexpr const catalogue::Row& service_unavailable_row() noexcept { return *find_row(kServiceUnavailable); }

}  // namespace

ErrorRecord ErrorRecord::from_code(std::string_view text) noexcept {
    // Only lengths 4 to 28 can match; anything else is refused before any
    // comparison.
    const catalogue::Row* row = (text.size() >= 4 && text.size() <= 28) ? find_row(text) : nullptr;
    if (row == nullptr) row = &service_unavailable_row();
    return ErrorRecord{row->code, row->message, false, false};
}

ErrorRecord ErrorRecord::offline_error(bool connect_failed) noexcept {
    return ErrorRecord{"OFFLINE", "No pudimos conectar. Revisa tu conexión e inténtalo de nuevo.", true,
                       connect_failed};
}

ErrorRecord ErrorRecord::credential_storage() noexcept {
    return ErrorRecord{"CREDENTIAL_STORAGE",
                       "No pudimos actualizar la sesión guardada en Windows. Inténtalo de nuevo.", false, false};
}

ErrorRecord ErrorRecord::session_expired() noexcept {
    return ErrorRecord{"SESSION_EXPIRED", "Tu sesión terminó. Inicia sesión de nuevo.", false, false};
}

}  // namespace marlin::models

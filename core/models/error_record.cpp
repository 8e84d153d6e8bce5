/*
 * Turns codes and outside texts into ErrorRecord values through constant tables. A text is found
 * by binary search among the catalogue rows, its row index selects a Code, and the Code's value
 * selects the message and the offline flag. The static_asserts stop the build when the row order
 * or the parallel code table no longer fits.
 */
#include "core/models/error_record.hpp"

#include <algorithm>
#include <ostream>

#include "core/models/error_catalogue.hpp"

namespace marlin::models {

namespace {

// Length decides first, so "ZZZZ" stands before "AAAAA"; the characters are compared only between
// texts of equal length. The search and the build-time check must share this order.
constexpr bool row_less(const catalogue::Row& row, std::string_view text) noexcept {
    if (row.accepted.size() != text.size()) return row.accepted.size() < text.size();
    return row.accepted < text;
}

constexpr bool rows_sorted() {
    for (std::size_t i = 1; i < catalogue::kRows.size(); ++i) {
        // Equal neighbours fail as well, so no accepted text can stand in the table twice.
        if (!row_less(catalogue::kRows[i - 1], catalogue::kRows[i].accepted)) return false;
    }
    return true;
}
static_assert(rows_sorted(), "catalogue rows must be ordered by length, then text");

constexpr bool codes_match_rows() {
    for (std::size_t i = 0; i < catalogue::kRows.size(); ++i) {
        if (code_text(codes::kByRow[i]) != catalogue::kRows[i].code) return false;
        if (codes::kInfo[static_cast<std::size_t>(codes::kByRow[i])].message != catalogue::kRows[i].message)
            return false;
    }
    return true;
}
static_assert(codes_match_rows(), "the generated codes must follow the catalogue");

constexpr const catalogue::Row* find_row(std::string_view text) noexcept {
    const auto* end = catalogue::kRows.data() + catalogue::kRows.size();
    const auto* it = std::lower_bound(catalogue::kRows.data(), end, text, row_less);
    // lower_bound gives the first row not below the text, which may be the end or a different row.
    if (it != end && it->accepted == text) return it;
    return nullptr;
}

}  // namespace

ErrorRecord ErrorRecord::from_code(std::string_view text) noexcept {
    // Only lengths 4 to 28 can match; anything else is refused before any
    // comparison.
    const catalogue::Row* row = (text.size() >= 4 && text.size() <= 28) ? find_row(text) : nullptr;
    if (row == nullptr) return of(Code::SERVICE_UNAVAILABLE);
    return of(codes::kByRow[static_cast<std::size_t>(row - catalogue::kRows.data())]);
}

ErrorRecord ErrorRecord::of(Code code) noexcept {
    const codes::Info& info = codes::kInfo[static_cast<std::size_t>(code)];
    return ErrorRecord{code, info.message, info.offline, false};
}

ErrorRecord ErrorRecord::offline_error(OfflineCause cause) noexcept {
    ErrorRecord error = of(Code::OFFLINE);
    // of() leaves this flag false, so it is set afterwards.
    error.connectFailed = cause == OfflineCause::connect_failed;
    return error;
}

ErrorRecord ErrorRecord::credential_storage() noexcept { return of(Code::CREDENTIAL_STORAGE); }

ErrorRecord ErrorRecord::session_expired() noexcept { return of(Code::SESSION_EXPIRED); }

std::ostream& operator<<(std::ostream& out, Code code) { return out << code_text(code); }

}  // namespace marlin::models

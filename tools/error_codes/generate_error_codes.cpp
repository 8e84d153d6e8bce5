// Writes the C++ enumeration of error codes and the web page's list of codes
// from the one catalogue table, so that the core, the commands and the page
// name the same codes and a misspelt one fails to compile.
//
// generate_error_codes <header out> <typescript out>
// A file is rewritten only when its text changes, so that a build does not
// recompile what includes it for nothing.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/error_catalogue.hpp"

namespace {

namespace catalogue = marlin::models::catalogue;

struct Entry {
    std::string_view code;
    std::string_view message;
    bool offline;
};

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Distinct codes in table order, then the core's own records. A code given
// with two different messages is a mistake in the table.
bool collect(std::vector<Entry>& entries, std::string_view code, std::string_view message, bool offline) {
    for (const Entry& entry : entries) {
        if (entry.code != code) continue;
        if (entry.message == message) return true;
        std::fprintf(stderr, "generate_error_codes: %.*s has two messages\n", static_cast<int>(code.size()),
                     code.data());
        return false;
    }
    entries.push_back(Entry{code, message, offline});
    return true;
}

std::string header(const std::vector<Entry>& entries) {
    std::ostringstream out;
    out << "// Generated from core/models/error_catalogue.hpp by tools/error_codes; do not edit.\n"
           "#pragma once\n\n"
           "#include <array>\n#include <cstdint>\n#include <string_view>\n\n"
           "namespace marlin::models {\n\n"
           "// Every code an error record can carry, spelt as its text.\n"
           "enum class Code : std::uint8_t {\n";
    for (const Entry& entry : entries) out << "    " << entry.code << ",\n";
    out << "};\n\n"
           "namespace codes {\n\n"
           "inline constexpr std::size_t kCount = "
        << entries.size()
        << ";\n\n"
           "struct Info {\n    std::string_view text;\n    std::string_view message;\n    bool offline;\n};\n\n"
           "// Indexed by the code's value.\n"
           "inline constexpr std::array<Info, kCount> kInfo{{\n";
    for (const Entry& entry : entries) {
        out << "    Info{" << quoted(entry.code) << ", " << quoted(entry.message) << ", "
            << (entry.offline ? "true" : "false") << "},\n";
    }
    out << "}};\n\n"
           "// The code of each catalogue row, in the order of the rows.\n"
           "inline constexpr std::array<Code, "
        << catalogue::kRows.size() << "> kByRow{{\n";
    for (const catalogue::Row& row : catalogue::kRows) out << "    Code::" << row.code << ",\n";
    out << "}};\n\n"
           "}  // namespace codes\n\n"
           "constexpr std::string_view code_text(Code code) noexcept {\n"
           "    return codes::kInfo[static_cast<std::size_t>(code)].text;\n"
           "}\n\n"
           "}  // namespace marlin::models\n\n"
           "namespace marlin {\nusing models::Code;\n}  // namespace marlin\n";
    return out.str();
}

std::string typescript(const std::vector<Entry>& entries) {
    std::ostringstream out;
    out << "// Generated from core/models/error_catalogue.hpp by tools/error_codes; do not edit.\n"
           "export const ERROR_CODES = [\n";
    for (const Entry& entry : entries) out << "  " << quoted(entry.code) << ",\n";
    out << "] as const;\n"
           "export type ErrorCode = (typeof ERROR_CODES)[number];\n";
    return out.str();
}

bool write_if_changed(const char* path, const std::string& text) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (old == text) return true;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "generate_error_codes: cannot write %s\n", path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: generate_error_codes <header> <typescript>\n");
        return 2;
    }
    std::vector<Entry> entries;
    for (const catalogue::Row& row : catalogue::kRows) {
        if (!collect(entries, row.code, row.message, false)) return 1;
    }
    for (const catalogue::Own& own : catalogue::kOwn) {
        if (!collect(entries, own.code, own.message, own.offline)) return 1;
    }
    if (!write_if_changed(argv[1], header(entries))) return 1;
    if (!write_if_changed(argv[2], typescript(entries))) return 1;
    return 0;
}

// The builders of a document's token tape: the lexer of the reader and the
// first reader, which runs nlohmann's SAX parser. Both build the same tape
// from the same bytes and refuse the same documents; the second stays as
// the reference the first is measured and tested against.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json/document.hpp"
#include "core/json/error.hpp"

namespace marlin::json::detail {

struct TapeAccess {
    static Document make() { return Document(); }
    static std::vector<Token>& tokens(Document& d) noexcept { return d.tokens_; }
    static Arena& arena(Document& d) noexcept { return d.arena_; }
};

// The tape as a reader fills it, value by value in document order. Open
// containers are kept on a stack of their own (one index each), so that
// nesting costs no call stack.
class TapeWriter {
public:
    TapeWriter(std::vector<Token>& tokens, std::size_t max_depth) noexcept : tokens_(tokens), max_depth_(max_depth) {}

    void scalar(TokenKind kind, std::uint64_t payload) {
        count_element();
        tokens_.push_back(Token{kind, 0, payload});
    }
    void string(const char* text, std::size_t size) {
        count_element();
        push_text(TokenKind::string, text, size);
    }
    void large_number(const char* text, std::size_t size) {
        count_element();
        push_text(TokenKind::large_number, text, size);
    }
    void key(const char* text, std::size_t size) {
        ++tokens_[open_.back()].size;
        push_text(TokenKind::key, text, size);
    }
    // False, with nothing opened, when that would pass the depth limit.
    bool open(TokenKind kind) {
        count_element();
        if (max_depth_ != 0 && open_.size() >= max_depth_) return false;
        open_.push_back(static_cast<std::uint32_t>(tokens_.size()));
        tokens_.push_back(Token{kind, 0, 0});
        return true;
    }
    void close() {
        tokens_[open_.back()].payload = tokens_.size();
        open_.pop_back();
    }
    bool closed() const noexcept { return open_.empty(); }
    bool in_object() const noexcept { return tokens_[open_.back()].kind == TokenKind::object; }

    static Error too_deep() noexcept { return Error{"too deep", {}, {}, {}, Error::kNoOffset}; }

private:
    void count_element() noexcept {
        if (!open_.empty()) {
            Token& parent = tokens_[open_.back()];
            if (parent.kind == TokenKind::array) ++parent.size;
        }
    }
    void push_text(TokenKind kind, const char* text, std::size_t size) {
        tokens_.push_back(Token{kind, static_cast<std::uint32_t>(size), reinterpret_cast<std::uintptr_t>(text)});
    }

    std::vector<Token>& tokens_;
    std::size_t max_depth_;
    std::vector<std::uint32_t> open_;
};

// At least as many tokens as the document makes, so that the tape never
// grows (a growth copies the whole tape and, for a moment, holds it twice).
std::size_t token_bound(std::string_view bytes) noexcept;

// The lexer: fills an empty tape and arena from `bytes`. With
// Strings::borrow, strings without escapes stay in `bytes`; otherwise every
// string is copied into the arena. Returns the first fault.
std::optional<Error> lex_tape(std::vector<Token>& tokens, Arena& arena, std::string_view bytes, std::size_t max_depth,
                              Strings strings);

// The reference reader: the document as nlohmann's strict SAX parser reads
// it, with every string copied into the wiped arena. The checks of
// Document::parse that come before the tape (size, byte-order mark) are the
// caller's.
Expected<Document> parse_with_sax(std::string_view bytes, ReadOptions options = {});

}  // namespace marlin::json::detail

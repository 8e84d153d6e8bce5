/*
 * Turns builder calls into JSON bytes appended to the plain or the wiping string given at
 * construction. The layout between calls rests on need_comma_ alone: an opening bracket or a key
 * clears it, a finished value or a closing bracket sets it, and the next separate() writes the
 * comma it asks for. value() walks a generic value through these same calls, so its output follows
 * the same comma rule.
 */
#include "core/json/writer.hpp"

#include <charconv>
#include <cmath>
#include <vector>

namespace marlin::json {

void Writer::raw(std::string_view bytes) {
    if (plain_ != nullptr) {
        plain_->append(bytes);
    } else {
        secret_->append(bytes.data(), bytes.size());
    }
}

void Writer::raw(char c) {
    if (plain_ != nullptr) {
        plain_->push_back(c);
    } else {
        secret_->push_back(c);
    }
}

Writer& Writer::begin_object() {
    separate();
    raw('{');
    // The first member has nothing before it. In {"a":1,"b":2} the comma comes from the flag that
    // the 1 sets, written when key "b" begins.
    need_comma_ = false;
    return *this;
}

Writer& Writer::end_object() {
    // There is no separate() here: a comma still due after the last member must not be written
    // before the brace. The closed object then counts as a finished value for its parent.
    raw('}');
    need_comma_ = true;
    return *this;
}

Writer& Writer::begin_array() {
    separate();
    raw('[');
    need_comma_ = false;
    return *this;
}

Writer& Writer::end_array() {
    raw(']');
    need_comma_ = true;
    return *this;
}

Writer& Writer::key(std::string_view key) {
    separate();
    escaped(key);
    raw(':');
    // The value after the colon calls separate() itself, so a flag left set would put a comma
    // between the colon and the value.
    need_comma_ = false;
    return *this;
}

Writer& Writer::string(std::string_view text) {
    separate();
    escaped(text);
    need_comma_ = true;
    return *this;
}

void Writer::escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    raw('"');
    std::size_t run = 0;  // start of the bytes not written yet
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that UTF-8 bytes from 0x80 up are not negative where char is signed, which
        // would send them to the escapes.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Bytes that need no escape go out in one piece. For a"b, the quote at index 1 writes a,
        // moves run to 2, and the final call after the loop writes b.
        raw(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': raw("\\\""); break;
            case '\\': raw("\\\\"); break;
            case '\b': raw("\\b"); break;
            case '\f': raw("\\f"); break;
            case '\n': raw("\\n"); break;
            case '\r': raw("\\r"); break;
            case '\t': raw("\\t"); break;
            default: {
                const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                raw(std::string_view(u, sizeof u));
            }
        }
    }
    raw(text.substr(run));
    raw('"');
}

Writer& Writer::boolean(bool b) {
    separate();
    raw(b ? std::string_view("true") : std::string_view("false"));
    need_comma_ = true;
    return *this;
}

Writer& Writer::null() {
    separate();
    raw("null");
    need_comma_ = true;
    return *this;
}

Writer& Writer::signed_integer(std::int64_t i) {
    // The longest 64-bit values take 20 characters, the minus sign included, so to_chars cannot
    // run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, i).ptr;
    separate();
    raw(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    need_comma_ = true;
    return *this;
}

Writer& Writer::unsigned_integer(std::uint64_t u) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, u).ptr;
    separate();
    raw(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    need_comma_ = true;
    return *this;
}

// The shortest digits that read back to the same double come from
// to_chars; the layout is ours: plain decimals for magnitudes from 1e-5 up
// to 1e16 (to_chars alone would give "1e+05" for 100000), an exponent
// beyond, and always a fraction or an exponent so that the text reads back
// as a float.
Writer& Writer::number(double d) {
    // This must come before the parsing below, which relies on an 'e' that the text of an infinity
    // or a NaN does not have.
    if (!std::isfinite(d)) return null();
    char sci[40];
    const auto sci_end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
    std::string_view text(sci, static_cast<std::size_t>(sci_end - sci));  // [-]d[.ddd]e(+|-)dd

    char out[48];
    std::size_t n = 0;
    if (text.front() == '-') {
        out[n++] = '-';
        text.remove_prefix(1);
    }
    const std::size_t e_pos = text.find('e');
    // The shortest form of a double has at most 17 significant digits.
    char digits[20];
    std::size_t count = 0;
    for (char c : text.substr(0, e_pos)) {
        if (c != '.') digits[count++] = c;
    }
    int exponent = 0;
    // from_chars takes a minus sign but no plus, so a plus is stepped over: "e+05" gives 5, "e-07"
    // gives -7.
    std::from_chars(text.data() + e_pos + (text[e_pos + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    const int point = exponent + 1;  // digits before the decimal point

    if (point > 0 && point <= 16) {
        const auto whole = static_cast<std::size_t>(point);
        // Places beyond the known digits are filled with zeros. 100000 has the one digit 1 and
        // point 6, giving 100000 and then .0, while 99.9 has digits 999 and point 2.
        for (std::size_t i = 0; i < whole; ++i) out[n++] = i < count ? digits[i] : '0';
        out[n++] = '.';
        if (count > whole) {
            for (std::size_t i = whole; i < count; ++i) out[n++] = digits[i];
        } else {
            out[n++] = '0';
        }
    } else if (point > -5 && point <= 0) {
        // For 1e-5 the exponent is -5 and point is -4, so four zeros precede the 1: 0.00001. One
        // decade lower, point is -5 and the exponent form takes over.
        out[n++] = '0';
        out[n++] = '.';
        for (int i = point; i < 0; ++i) out[n++] = '0';
        for (std::size_t i = 0; i < count; ++i) out[n++] = digits[i];
    } else {
        // A single digit gets no decimal point, as in 1e21, since the exponent already marks a
        // float.
        out[n++] = digits[0];
        if (count > 1) {
            out[n++] = '.';
            for (std::size_t i = 1; i < count; ++i) out[n++] = digits[i];
        }
        out[n++] = 'e';
        n = static_cast<std::size_t>(std::to_chars(out + n, out + sizeof out, exponent).ptr - out);
    }
    separate();
    raw(std::string_view(out, n));
    need_comma_ = true;
    return *this;
}

Writer& Writer::value(const Value& v) {
    struct Frame {
        const Value* container;
        std::size_t next;
    };
    // One frame for each container still open, so depth costs heap memory and not call stack.
    std::vector<Frame> stack;
    auto emit = [&](const Value& x) {
        switch (x.kind()) {
            case Kind::null: null(); break;
            case Kind::boolean: boolean(*x.get_bool()); break;
            case Kind::integer:
                // Only a negative integer has no unsigned reading, and it is then read as signed.
                if (auto u = x.get_uint64()) {
                    unsigned_integer(*u);
                } else {
                    signed_integer(*x.get_int64());
                }
                break;
            case Kind::floating:
                if (const auto text = x.large_number_text()) {
                    // Written from its kept text, because number() would turn its infinite double
                    // into null.
                    separate();
                    raw(*text);
                    need_comma_ = true;
                } else {
                    number(*x.get_double());
                }
                break;
            case Kind::string: string(std::string_view(x.get_string()->data(), x.get_string()->size())); break;
            case Kind::array:
                begin_array();
                stack.push_back(Frame{&x, 0});
                break;
            case Kind::object:
                begin_object();
                stack.push_back(Frame{&x, 0});
                break;
        }
    };
    emit(v);
    while (!stack.empty()) {
        Frame& top = stack.back();
        const Value& c = *top.container;
        if (top.next == c.size()) {
            if (c.is_array()) {
                end_array();
            } else {
                end_object();
            }
            stack.pop_back();
            continue;
        }
        // Advanced before emit(), which may push a frame and move the stack's storage, leaving top
        // dangling. c stays good, as it refers to the value and not to the frame.
        const std::size_t i = top.next++;
        if (const auto* a = c.get_array()) {
            emit((*a)[i]);
        } else {
            const Value::Member& m = (*c.get_object())[i];
            key(std::string_view(m.key.data(), m.key.size()));
            emit(m.value);
        }
    }
    return *this;
}

}  // namespace marlin::json

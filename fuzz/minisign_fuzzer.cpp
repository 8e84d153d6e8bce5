// The minisign files, over any text: the public-key and signature readers
// on the text and on its Base64 form (which must agree), then a parsed
// signature checked against the harness's key over a fixed message. With
// an odd first byte the harness writes the files' Base64 lines itself, from
// the input's bytes, so that what they decode to is explored as well.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/crypto/base64.hpp"
#include "core/crypto/bytes.hpp"
#include "core/crypto/minisign.hpp"
#include "fuzz/fuzz_input.hpp"
#include "fuzz/signing_keys.hpp"

namespace {

using namespace marlin::crypto;

// The sizes of the decoded lines: algorithm or "Ed", key id, then the key
// or the signature; the global signature.
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;
constexpr std::size_t kGlobalLineBytes = 64;

bool same(const MinisignPublicKey& a, const MinisignPublicKey& b) { return a.key_id == b.key_id && a.key == b.key; }

bool same(const MinisignSignature& a, const MinisignSignature& b) {
    return a.algorithm == b.algorithm && a.key_id == b.key_id && a.signature == b.signature &&
           a.untrusted_comment == b.untrusted_comment && a.trusted_comment == b.trusted_comment &&
           a.global_signature == b.global_signature;
}

template <class T>
void check_agree(const Expected<T>& a, const Expected<T>& b) {
    if (a.has_value() != b.has_value() || (a && !same(*a, *b))) std::abort();
}

// A comment line, a Base64 line of `line_bytes` bytes of the input, and for
// a signature the trusted comment and the global signature's line; what is
// left of the input ends the file.
std::string written_file(marlin::fuzz::Input& input, bool signature) {
    std::string text = "untrusted comment: " + std::string(input.line()) + "\n";
    text += base64_encode(input.take(signature ? kSignatureLineBytes : kKeyLineBytes)) + "\n";
    if (signature) {
        text += "trusted comment: " + std::string(input.line()) + "\n";
        text += base64_encode(input.take(kGlobalLineBytes)) + "\n";
    }
    text += input.rest();
    return text;
}

void read_files(std::string_view text, std::string_view first_line) {
    const std::string encoded = base64_encode(text);
    check_agree(MinisignPublicKey::from_file_text(text), MinisignPublicKey::from_base64_file(encoded));
    (void)MinisignPublicKey::from_base64_file(text);
    (void)MinisignPublicKey::from_key_line(first_line);

    const auto signature = MinisignSignature::from_file_text(text);
    check_agree(signature, MinisignSignature::from_base64_file(encoded));
    (void)MinisignSignature::from_base64_file(text);
    if (signature) {
        const auto& key = marlin::fuzz::release_key();
        const ByteView message = as_bytes(marlin::fuzz::kSignedInstaller);
        const bool legacy_allowed = minisign_verify(key, *signature, message).has_value();
        const bool prehashed_only = minisign_verify(key, *signature, message, LegacySignatures::refuse).has_value();
        if (prehashed_only && !legacy_allowed) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    marlin::fuzz::Input input(data, size);
    const std::uint8_t form = input.byte();
    if ((form & 1) == 0) {
        marlin::fuzz::Input text = input;
        read_files(input.rest(), text.line());
        return 0;
    }
    const std::string text = written_file(input, (form & 2) != 0);
    marlin::fuzz::Input lines(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    lines.line();
    read_files(text, lines.line());
    return 0;
}

// The strict JSON reader and the generic value, over any bytes. The token
// tape (copying or borrowing) and the generic value agree on what is a
// document; a value written out reads back as the same value, also when
// it is first made into a tape; and a record of every kind of field reads
// the same from the bytes, borrowed or copied, and from their value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace {

namespace json = marlin::json;

struct Part {
    std::int8_t small = 0;
    std::optional<double> ratio;
    std::vector<std::uint16_t> counts;

    static constexpr auto json_record() {
        return json::record<Part>("struct Part", json::required("small", &Part::small),
                                  json::optional("ratio", &Part::ratio), json::defaulted("counts", &Part::counts));
    }
    friend bool operator==(const Part&, const Part&) = default;
};

struct Probe {
    std::uint64_t id = 0;
    std::int32_t delta = 0;
    std::string name;
    std::vector<Part> parts;
    std::map<std::string, json::Value> extra;
    bool flag = false;

    static constexpr auto json_record() {
        return json::record<Probe>("struct Probe", json::required("id", &Probe::id),
                                   json::required("delta", &Probe::delta), json::required("name", &Probe::name),
                                   json::defaulted("parts", &Probe::parts), json::defaulted("extra", &Probe::extra),
                                   json::defaulted("flag", &Probe::flag));
    }
    friend bool operator==(const Probe&, const Probe&) = default;
};

template <class T>
void check_same(const json::Expected<T>& a, const json::Expected<T>& b) {
    if (a.has_value() != b.has_value()) std::abort();
    if (a && !(*a == *b)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto value = json::parse_value(bytes);
    const auto copied = json::Document::parse(bytes);
    const auto borrowed = json::Document::parse_borrowing(bytes);
    if (copied.has_value() != value.has_value() || borrowed.has_value() != value.has_value()) std::abort();

    const auto probe = json::read<Probe>(bytes);
    check_same(probe, json::read_borrowing<Probe>(bytes));
    if (!value) return 0;
    // The value keeps only the last of a repeated key, which the record
    // reader refuses: what reads from the bytes reads alike from the value.
    if (probe) check_same(probe, json::read<Probe>(*value));

    const std::string written = json::to_bytes(*value);
    const auto again = json::parse_value(written);
    if (!again || !(*again == *value)) std::abort();
    if (!(value->clone() == *value)) std::abort();
    const auto through_tape = json::Document::from_value(*value).root().read<json::Value>();
    if (!through_tape || !(*through_tape == *value)) std::abort();
    if (probe) {
        const auto rewritten = json::read<Probe>(json::to_bytes(*probe));
        if (!rewritten || !(*rewritten == *probe)) std::abort();
    }
    return 0;
}

/*
 * Reads and writes Stamp, Cached and CacheRecord as JSON and pins down which texts are accepted,
 * which are refused and which bytes come out. The read tests run tables of texts through
 * json::read or CacheRecord::deserialize, and the write tests compare exact bytes. The records
 * nest: a Stamp sits inside a Cached, and Cached values fill the files map of a CacheRecord, so a
 * fault in an inner record refuses the outer one. Unknown keys are skipped in the two inner
 * records but refused at the top level of a CacheRecord.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/json/json.hpp"
#include "core/models/cache_records.hpp"
#include "record_reading.hpp"

namespace marlin::models {
namespace {

// Equals 18446744073709551615, which a Stamp must still hold exactly; the next integer,
// 18446744073709551616, is in the refused table.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

using testing::q;
using testing::ReadCase;

// ---------------------------------------------------------------- Stamp

TEST(StampRecord, AcceptedForms) {
    // The array form takes its values by position (size, modified, created) and the object form
    // takes them by name, so [1,2,3] and an object that starts with created both give {1, 2, 3}.
    const ReadCase<Stamp> cases[] = {
        {"[1,2,3]", {1, 2, 3}},
        {q("{'size':1,'modified':2,'created':3}"), {1, 2, 3}},
        {q("{'created':3,'size':1,'modified':2}"), {1, 2, 3}},
        // A later writer's extra key is skipped, whatever its value.
        {q("{'size':1,'modified':2,'created':3,'attributes':{'a':[1,{}]}}"), {1, 2, 3}},
        {q("{'size':18446744073709551615,'modified':0,'created':0}"), {kU64Max, 0, 0}},
    };
    for (const auto& c : cases) {
        auto r = json::read<Stamp>(c.doc);
        // The streamed message is evaluated only when the assertion fails, so error() is not
        // called on a result that holds a value. ASSERT_TRUE also leaves the test at once, which
        // keeps the next line from dereferencing an empty result.
        ASSERT_TRUE(r) << c.doc << ": " << r.error().text();
        EXPECT_EQ(*r, c.expected) << c.doc;
    }
}

TEST(StampRecord, RefusedForms) {
    // An array must have exactly three values, and an object must have each key once in its exact
    // case. Values must be written as plain non-negative integers: 3.0 and 1e2 are refused
    // although both are whole numbers.
    const std::string refused[] = {
        "[1,2]",
        "[1,2,3,4]",
        "[]",
        "[1,2,-3]",
        "[1,2,3.0]",
        "[1,2,null]",
        "[1,2,18446744073709551616]",
        q("{'size':1,'modified':2}"),
        q("{'size':1,'modified':2,'created':3,'size':1}"),
        q("{'size':1,'modified':2,'Created':3}"),
        q("{'size':1,'modified':2,'created':null}"),
        q("{'size':1,'modified':2,'created':'3'}"),
        q("{'size':1,'modified':2,'created':1e2}"),
        "null",
        "1",
    };
    // Only the refusal is checked, not the error text. EXPECT lets the loop go on, so one run
    // lists every text that was wrongly accepted.
    for (const std::string& doc : refused) EXPECT_FALSE(json::read<Stamp>(doc)) << doc;
}

// ---------------------------------------------------------------- Cached

TEST(CachedRecord, AcceptedAndRefusedForms) {
    // Both levels have an object form and an array form, and they may be mixed, as in an object
    // whose stamp is an array; all of them must give this one value.
    const Cached expected{"ab", {1, 2, 3}};
    const std::string accepted[] = {
        q("{'stamp':{'size':1,'modified':2,'created':3},'sha256':'ab'}"),
        q("{'sha256':'ab','stamp':[1,2,3]}"),
        q("[[1,2,3],'ab']"),
        q("{'stamp':[1,2,3],'sha256':'ab','verifiedAt':5}"),
        q("{'stamp':{'size':1,'modified':2,'created':3,'x':null},'sha256':'ab'}"),
    };
    for (const std::string& doc : accepted) {
        auto r = json::read<Cached>(doc);
        ASSERT_TRUE(r) << doc << ": " << r.error().text();
        EXPECT_EQ(*r, expected) << doc;
    }
    // Both members are required and neither may be null. The array form has a fixed order, stamp
    // then sha256, so ['ab',[1,2,3]] is refused, and a two-value stamp refuses the Cached around
    // it.
    const std::string refused[] = {
        q("{'stamp':[1,2,3]}"),
        q("{'sha256':'ab'}"),
        q("{'stamp':[1,2],'sha256':'ab'}"),
        q("{'stamp':null,'sha256':'ab'}"),
        q("{'stamp':[1,2,3],'sha256':null}"),
        q("{'stamp':[1,2,3],'sha256':'ab','sha256':'ab'}"),
        q("[[1,2,3]]"),
        q("[[1,2,3],'ab',0]"),
        q("['ab',[1,2,3]]"),
    };
    for (const std::string& doc : refused) EXPECT_FALSE(json::read<Cached>(doc)) << doc;
}

// ---------------------------------------------------------------- CacheRecord

TEST(CacheRecordRead, AcceptedForms) {
    // root_created and files keep their defaults here, so this one value stands for a text without
    // root_created as well as for one where it is null.
    CacheRecord base;
    base.format = 1;
    base.installation = "inst";
    base.manifest = "man";
    CacheRecord with_files = base;
    with_files.root_created = 700;
    with_files.files = {{"a.txt", Cached{"ha", {1, 2, 3}}}, {"system/b.dll", Cached{"hb", {4, 5, 6}}}};
    CacheRecord other_format = base;
    // This is the largest value of 32 unsigned bits; 4294967296 is refused as out of range.
    other_format.format = 4294967295u;  // read; acceptance is decided later

    // Only the object form may leave root_created out. In the array form its place must be filled,
    // with null if there is no value, because the later values are found by position.
    const ReadCase<CacheRecord> cases[] = {
        {q("{'format':1,'installation':'inst','manifest':'man','files':{}}"), base},
        {q("{'format':1,'installation':'inst','root_created':null,'manifest':'man','files':{}}"), base},
        {q("[1,'inst',null,'man',{}]"), base},
        {q("{'files':{'system/b.dll':[[4,5,6],'hb'],'a.txt':{'stamp':[1,2,3],'sha256':'ha'}},"
           "'manifest':'man','root_created':700,'installation':'inst','format':1}"),
         with_files},
        {q("[1,'inst',700,'man',{'a.txt':[[1,2,3],'ha'],'system/b.dll':[[4,5,6],'hb']}]"), with_files},
        // A repeated path keeps the later value.
        {q("[1,'inst',700,'man',{'a.txt':[[9,9,9],'old'],'system/b.dll':[[4,5,6],'hb'],'a.txt':[[1,2,3],'ha']}]"),
         with_files},
        {q("{'format':4294967295,'installation':'inst','manifest':'man','files':{}}"), other_format},
    };
    for (const auto& c : cases) {
        auto r = CacheRecord::deserialize(c.doc);
        ASSERT_TRUE(r) << c.doc << ": " << r.error().text();
        EXPECT_EQ(*r, c.expected) << c.doc;
    }
}

TEST(CacheRecordRead, RefusedForms) {
    // Each text differs from a readable record in one respect or is no record at all. The
    // four-value array is refused because a missing root_created would shift the others, and
    // anything but the end of the text after the record, such as a 0 or a second object, refuses
    // it too.
    const std::string refused[] = {
        // A later format's extra top-level key refuses the record as a whole.
        q("{'format':1,'installation':'i','manifest':'m','files':{},'generation':2}"),
        q("{'format':1,'installation':'i','manifest':'m','files':{},'Format':1}"),
        q("{'format':4294967296,'installation':'i','manifest':'m','files':{}}"),
        q("{'format':-1,'installation':'i','manifest':'m','files':{}}"),
        q("{'format':1.0,'installation':'i','manifest':'m','files':{}}"),
        q("{'format':1,'installation':'i','root_created':-5,'manifest':'m','files':{}}"),
        q("{'format':1,'installation':'i','root_created':'5','manifest':'m','files':{}}"),
        q("{'format':1,'installation':'i','manifest':'m'}"),
        q("{'installation':'i','manifest':'m','files':{}}"),
        q("{'format':1,'installation':'i','manifest':'m','files':null}"),
        q("{'format':1,'installation':'i','manifest':'m','files':[]}"),
        q("{'format':1,'format':1,'installation':'i','manifest':'m','files':{}}"),
        // One bad value refuses the record, even when a later value for the same path is good.
        q("{'format':1,'installation':'i','manifest':'m','files':{'a':[[1,2],'h'],'a':[[1,2,3],'h']}}"),
        q("{'format':1,'installation':'i','manifest':'m','files':{'a':null}}"),
        q("[1,'i','m',{}]"),
        q("[1,'i',null,'m',{},0]"),
        q("{'format':1,'installation':'i','manifest':'m','files':{}} 0"),
        q("{'format':1,'installation':'i','manifest':'m','files':{}}\n\n{}"),
        "",
        "null",
        "{}",
    };
    for (const std::string& doc : refused) EXPECT_FALSE(CacheRecord::deserialize(doc)) << doc;
}

TEST(CacheRecordRead, UnknownKeyErrorNamesTheFiveKeys) {
    // The error lists the accepted keys in table order but does not name the offending key x.
    auto r = CacheRecord::deserialize(q("{'format':1,'installation':'i','manifest':'m','files':{},'x':0}"));
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error().text(),
        R"(unknown field, expected one of "format", "installation", "root_created", "manifest", "files", in struct CacheRecord)");
    // Looking up a bad name directly gives an error equal to the one from the whole read, so both
    // paths must keep the same wording.
    EXPECT_EQ(CacheRecord::field_from_str("x").error(), r.error());
    EXPECT_EQ(CacheRecord::field_from_str("root_created"), CacheRecord::Field::root_created);
    EXPECT_FALSE(CacheRecord::field_from_str("rootCreated"));
}

// ---------------------------------------------------------------- writing

TEST(CacheRecordWrite, StampAndCachedAreCompactInTableOrder) {
    // The modified value lies above 9223372036854775807, the signed 64-bit maximum, so writing it
    // through a signed type would give a negative number and fail here.
    EXPECT_EQ(json::to_bytes(Stamp{1, 17'000'000'000'000'000'000u, 0}),
              R"({"size":1,"modified":17000000000000000000,"created":0})");
    EXPECT_EQ(json::to_bytes(Cached{"ab", {kU64Max, 2, 3}}),
              R"({"stamp":{"size":18446744073709551615,"modified":2,"created":3},"sha256":"ab"})");
}

TEST(CacheRecordWrite, RecordIsWrittenByteExact) {
    // format is not set, yet the expected text starts with format 1.
    CacheRecord r;
    r.installation = "0f" + std::string(62, 'e');
    r.root_created = 1'700'000'000'123'456'700u;
    r.manifest = std::string(64, 'a');
    // Path order is byte order of the UTF-8 text: upper case before lower,
    // non-ASCII (lead bytes from 0xC3) after every ASCII path.
    r.files["\xC3\xA9t\xC3\xA9/a.txt"] = Cached{"h3", {3, 300, 100}};
    // Insertion order plays no part: the paths go in as é, zz, Z, q and come out by first byte as
    // Z (0x5A), q (0x71), zz (0x7A), é (0xC3).
    r.files["zz.txt"] = Cached{"h2", {2, 200, 100}};
    r.files["Z.txt"] = Cached{"h1", {1, 100, 100}};
    // The quote, the backslash and the tab each need a JSON escape in the key, so this path checks
    // that map keys are escaped like other strings.
    r.files["q\"\\\t.txt"] = Cached{"h4", {4, 400, 100}};
    // The line with the accented path is an ordinary literal because a raw one would keep \xC3 as
    // four characters. A hex escape takes every hex digit after it; here t and / end it, but a
    // following letter from a to f would be swallowed.
    const std::string expected =
        R"({"format":1,"installation":"0feeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee",)"
        R"("root_created":1700000000123456700,"manifest":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
        R"("files":{"Z.txt":{"stamp":{"size":1,"modified":100,"created":100},"sha256":"h1"},)"
        R"("q\"\\\t.txt":{"stamp":{"size":4,"modified":400,"created":100},"sha256":"h4"},)"
        R"("zz.txt":{"stamp":{"size":2,"modified":200,"created":100},"sha256":"h2"},)"
        "\"\xC3\xA9t\xC3\xA9/a.txt\""
        R"(:{"stamp":{"size":3,"modified":300,"created":100},"sha256":"h3"}}})";
    const std::string written = json::to_bytes(r);
    EXPECT_EQ(written, expected);

    // Reading the bytes back shows that the reader undoes the key escapes and keeps the large
    // integers exact.
    auto back = CacheRecord::deserialize(written);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, r);
}

TEST(CacheRecordWrite, AbsentRootCreatedIsNullAndEmptyFilesAnEmptyObject) {
    auto read = CacheRecord::deserialize(q("{'format':1,'installation':'i','manifest':'m','files':{}}"));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->root_created);
    // The key was missing in the input but is written as null, so output has all five keys
    // whatever form was read.
    EXPECT_EQ(json::to_bytes(*read),
              R"({"format":1,"installation":"i","root_created":null,"manifest":"m","files":{}})");

    // Only format 1 is ever written.
    CacheRecord other = *read;
    // A read keeps a foreign format number in the field, but writing does not use it, so reading
    // and rewriting such a record changes its number to 1.
    other.format = 7;
    EXPECT_EQ(json::to_bytes(other), json::to_bytes(*read));
}

TEST(CacheRecordWrite, SerializeFilesWritesTheMapAlone) {
    std::string out;
    json::Writer w(out);
    // serialize_files writes only the map value, so the caller must open the object and write the
    // key first. The key n that follows shows that the writer is left ready for another member,
    // comma included.
    w.begin_object().key("files");
    CacheRecord::serialize_files(w, {{"b", Cached{"2", {0, 0, 0}}}, {"a", Cached{"1", {1, 1, 1}}}});
    w.key("n").integer(1).end_object();
    EXPECT_EQ(out, R"({"files":{"a":{"stamp":{"size":1,"modified":1,"created":1},"sha256":"1"},)"
                   R"("b":{"stamp":{"size":0,"modified":0,"created":0},"sha256":"2"}},"n":1})");
}

}  // namespace
}  // namespace marlin::models

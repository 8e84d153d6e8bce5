/*
 * Checks how Stored, Variant, Entry and Manifest are read from JSON, either as an object with
 * named keys or as an array whose values stand in a fixed order. The nested records go through
 * json::read, a whole document through Manifest::deserialize. Most tests walk a table: an accepted
 * document must equal the expected record, a refused one need only fail. The others cover copies
 * of an Entry, exact lookup of key names, which record an error names, and a document of 100,000
 * files. The tests share nothing but constants, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/models/manifest_records.hpp"
#include "record_reading.hpp"

namespace marlin::models {
namespace {

// 64 characters is the length of a SHA-256 in hex. The three texts differ, so a hash that lands in
// the wrong field makes a comparison fail.
const std::string kHexA(64, 'a');
const std::string kHexB(64, 'b');
const std::string kHexC(64, 'c');
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

using testing::q;
using testing::ReadCase;

// ---------------------------------------------------------------- Stored

TEST(StoredRecord, AcceptedForms) {
    // In the array form size comes before sha256; in the object form either key may come first.
    // The sha256 text is not checked for length or digits at this level, so '' and 'x' pass. -0
    // reads as 0, although -1 is refused below.
    const ReadCase<Stored> cases[] = {
        {q("{'size':7,'sha256':'ab'}"), {7, "ab"}},
        {q("{'sha256':'ab','size':7}"), {7, "ab"}},
        {q("[7,'ab']"), {7, "ab"}},
        {q(" {'size':0,'sha256':''}\r\n"), {0, ""}},
        {q("{'size':18446744073709551615,'sha256':'x'}"), {kU64Max, "x"}},
        // Texts stay exactly as published: escapes decoded, nothing lower-cased.
        {q("{'size':1,'sha256':'AB\\u00e9'}"), {1, "AB\xC3\xA9"}},
        {q("{'size':-0,'sha256':'x'}"), {0, "x"}},
    };
    for (const auto& c : cases) {
        auto r = json::read<Stored>(c.doc);
        // ASSERT leaves the test here, because *r below may only be used when a record was read.
        ASSERT_TRUE(r) << c.doc << ": " << r.error().text();
        EXPECT_EQ(*r, c.expected) << c.doc;
    }
}

TEST(StoredRecord, RefusedForms) {
    // Numbers are judged by their spelling, not only their value: 1.0 and 1e3 are whole but still
    // refused. 18446744073709551616 is one above kU64Max, so it must fail rather than wrap to 0.
    // The array form takes exactly two values, in order.
    const std::string refused[] = {
        q("{'size':7,'sha256':'ab','note':1}"),  // undeclared key
        q("{'size':7,'sha256':'ab','Size':7}"),  // keys are case-sensitive
        q("{'size':7}"),
        q("{'sha256':'ab'}"),
        q("{'size':7,'size':7,'sha256':'ab'}"),  // twice, even when equal
        q("{'size':1.0,'sha256':'ab'}"),
        q("{'size':1e3,'sha256':'ab'}"),
        q("{'size':-1,'sha256':'ab'}"),
        q("{'size':18446744073709551616,'sha256':'ab'}"),
        q("{'size':'7','sha256':'ab'}"),
        q("{'size':null,'sha256':'ab'}"),
        q("{'size':7,'sha256':null}"),
        q("{'size':7,'sha256':12}"),
        q("[7]"),
        q("[7,'ab',null]"),
        q("['ab',7]"),
        "null",
        "7",
        q("'ab'"),
        "{}",
        "[]",
    };
    for (const std::string& doc : refused) EXPECT_FALSE(json::read<Stored>(doc)) << doc;
}

// ---------------------------------------------------------------- Variant

TEST(VariantRecord, AcceptedForms) {
    // A zstd that is left out and one given as null both read as nullopt. As the last array value
    // it may also be dropped, so two or three values are accepted, and the nested record may
    // itself be an array.
    const ReadCase<Variant> cases[] = {
        {q("{'size':3,'sha256':'v'}"), {3, "v", std::nullopt}},
        {q("{'size':3,'sha256':'v','zstd':null}"), {3, "v", std::nullopt}},
        {q("{'zstd':{'size':2,'sha256':'z'},'size':3,'sha256':'v'}"), {3, "v", Stored{2, "z"}}},
        {q("[3,'v']"), {3, "v", std::nullopt}},
        {q("[3,'v',null]"), {3, "v", std::nullopt}},
        {q("[3,'v',[2,'z']]"), {3, "v", Stored{2, "z"}}},
    };
    for (const auto& c : cases) {
        auto r = json::read<Variant>(c.doc);
        ASSERT_TRUE(r) << c.doc << ": " << r.error().text();
        EXPECT_EQ(*r, c.expected) << c.doc;
    }
}

TEST(VariantRecord, RefusedForms) {
    // The repeated 'zstd':null shows that a duplicate is known by its key having been seen.
    // Looking at the value would miss it, since after the first null the field is still empty.
    const std::string refused[] = {
        q("{'size':3,'sha256':'v','low':null}"),                            // undeclared, even as null
        q("{'size':3,'sha256':'v','zstd':{'size':2,'sha256':'z','x':0}}"),  // nested undeclared key
        q("{'size':3,'sha256':'v','zstd':{'size':2}}"),
        q("{'size':3,'sha256':'v','zstd':[2]}"),
        q("{'size':3,'sha256':'v','zstd':'none'}"),
        q("{'size':3,'sha256':'v','zstd':null,'zstd':null}"),
        q("[3]"),
        q("[3,'v',null,null]"),
    };
    for (const std::string& doc : refused) EXPECT_FALSE(json::read<Variant>(doc)) << doc;
}

// ---------------------------------------------------------------- Entry

TEST(EntryRecord, AcceptedForms) {
    // Sizes 10, 4, 5 and 2 and the texts h, z, l and lz are all different, so values swapped
    // between the nested records cannot compare equal.
    const Entry plain{"system/l2.exe", 10, "h", std::nullopt, std::nullopt};
    const Entry full{"system/l2.exe", 10, "h", Stored{4, "z"}, Variant{5, "l", Stored{2, "lz"}}};
    // The array order is path, size, sha256, zstd, low, and the last two may be dropped from the
    // end. The expected path in the last case is split in two literals because a hex escape runs
    // on through hex digits: the a of "ana" would otherwise be taken into \xB1.
    const ReadCase<Entry> cases[] = {
        {q("{'path':'system/l2.exe','size':10,'sha256':'h'}"), plain},
        {q("['system/l2.exe',10,'h']"), plain},
        {q("{'path':'system/l2.exe','size':10,'sha256':'h','zstd':null,'low':null}"), plain},
        {q("['system/l2.exe',10,'h',null,null]"), plain},
        {q("['system/l2.exe',10,'h',null]"), plain},
        {q("{'low':{'size':5,'sha256':'l','zstd':{'size':2,'sha256':'lz'}},'zstd':{'size':4,'sha256':'z'},"
           "'sha256':'h','size':10,'path':'system/l2.exe'}"),
         full},
        {q("['system/l2.exe',10,'h',[4,'z'],[5,'l',[2,'lz']]]"), full},
        // Paths stay as published: case, escapes decoded, non-ASCII.
        {q("{'path':'System/Ma\\u00f1ana\\/x.UTX','size':0,'sha256':'H'}"),
         {"System/Ma\xC3\xB1"
          "ana/x.UTX",
          0, "H", std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        auto r = json::read<Entry>(c.doc);
        ASSERT_TRUE(r) << c.doc << ": " << r.error().text();
        EXPECT_EQ(*r, c.expected) << c.doc;
    }
}

TEST(EntryRecord, RefusedForms) {
    // Only zstd and low may be null or missing; path, size and sha256 must be there with the right
    // type. A fault inside low refuses the whole Entry, and an array needs three to five values.
    const std::string refused[] = {
        q("{'path':'a','size':1,'sha256':'h','comment':'x'}"),
        q("{'path':'a','size':1,'sha256':'h','variant':null}"),
        q("{'path':'a','size':1}"),
        q("{'path':'a','size':1,'size':1,'sha256':'h'}"),
        q("{'path':'a','size':1,'sha256':'h','low':{'size':1,'sha256':'l','extra':1}}"),
        q("{'path':'a','size':1,'sha256':'h','low':[1]}"),
        q("{'path':null,'size':1,'sha256':'h'}"),
        q("{'path':['a'],'size':1,'sha256':'h'}"),
        q("['a',1]"),
        q("['a',1,'h',null,null,null]"),
        q("[1,'a','h']"),
    };
    for (const std::string& doc : refused) EXPECT_FALSE(json::read<Entry>(doc)) << doc;
}

// The out-of-line forms are values: a copy is equal and owns its own.
TEST(EntryRecord, CopiesOwnTheirCompressedAndLowForms) {
    const Entry original{"a", 1, kHexA, Stored{2, kHexB}, Variant{3, kHexC, Stored{4, kHexA}}};
    Entry copy = original;
    EXPECT_EQ(copy, original);
    // One change replaces a value inside zstd, the other empties the zstd held within low. If a
    // copy shared either level with its source, the original would change too and the next two
    // checks would fail.
    copy.zstd->size = 5;
    copy.low->zstd.reset();
    EXPECT_EQ(original.zstd, (Stored{2, kHexB}));
    EXPECT_EQ(original.low, (Variant{3, kHexC, Stored{4, kHexA}}));
    EXPECT_NE(copy, original);
    // Assignment is tried as well as construction: the target already holds changed forms, and its
    // emptied low->zstd has to be filled again.
    copy = original;
    EXPECT_EQ(copy, original);
    copy.low = std::nullopt;
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy.low, std::nullopt);
}

TEST(EntryRecord, FieldFromStrIsExact) {
    EXPECT_EQ(Entry::field_from_str("path"), Entry::Field::path);
    EXPECT_EQ(Entry::field_from_str("low"), Entry::Field::low);
    EXPECT_EQ(Manifest::field_from_str("created_at"), Manifest::Field::created_at);
    EXPECT_EQ(Manifest::field_from_str("obsolete"), Manifest::Field::obsolete);
    // The last key is given its length, 5, so that the zero byte is part of it. Built from the
    // literal alone, the view would stop at that byte and be the valid key "path".
    for (std::string_view key : {std::string_view("Path"), std::string_view("path "), std::string_view(""),
                                 std::string_view("createdAt"), std::string_view("path\0", 5)}) {
        auto e = Entry::field_from_str(key);
        ASSERT_FALSE(e) << key;
        EXPECT_EQ(e.error().problem, "unknown field");
        EXPECT_EQ(e.error().record, "struct Entry");
    }
    // Each record knows only its own keys: "path" belongs to Entry, and "createdAt" is not another
    // spelling of created_at.
    EXPECT_FALSE(Manifest::field_from_str("createdAt"));
    EXPECT_FALSE(Manifest::field_from_str("path"));
}

// ---------------------------------------------------------------- Manifest

TEST(ManifestRecord, AcceptedForms) {
    const std::string entry = q("{'path':'a.txt','size':1,'sha256':'h'}");
    const Entry a{"a.txt", 1, "h", std::nullopt, std::nullopt};
    // The array order is version, created_at, files, exclusions, obsolete. The last two may be
    // left out in both forms and then read as empty lists. Two equal entries in files are both
    // kept, in order.
    const ReadCase<Manifest> cases[] = {
        {q("{'version':'1','created_at':'2024-01-02T03:04:05Z','files':[]}"),
         {"1", "2024-01-02T03:04:05Z", {}, {}, {}}},
        {q("{'obsolete':['old.dll'],'exclusions':['system/*.ini'],'files':[") + entry +
             q("],'created_at':'t','version':'v'}"),
         {"v", "t", {a}, {"system/*.ini"}, {"old.dll"}}},
        {q("['v','t',[") + entry + "]]", {"v", "t", {a}, {}, {}}},
        {q("['v','t',[['a.txt',1,'h']],['x']]"), {"v", "t", {a}, {"x"}, {}}},
        {q("['v','t',[],[],['o']]"), {"v", "t", {}, {}, {"o"}}},
        {q(" \t\r\n{'version':'v','created_at':'t','files':[],'exclusions':[],'obsolete':[]} \n"),
         {"v", "t", {}, {}, {}}},
        // Nothing is checked here that the verification checks after.
        {q("{'version':'','created_at':'not a time','files':[['..',0,'XYZ'],['..',0,'XYZ']]}"),
         {"", "not a time", {{"..", 0, "XYZ", {}, {}}, {"..", 0, "XYZ", {}, {}}}, {}, {}}},
    };
    for (const auto& c : cases) {
        auto r = Manifest::deserialize(c.doc);
        ASSERT_TRUE(r) << c.doc << ": " << r.error().text();
        EXPECT_EQ(*r, c.expected) << c.doc;
    }
}

TEST(ManifestRecord, RefusedForms) {
    // Leaving out exclusions or obsolete is accepted, but null is not: they are lists, not
    // optional values like zstd. Form feed is not JSON white space, and a byte order mark before
    // the document is refused too.
    const std::string refused[] = {
        q("{'version':'v','created_at':'t','files':[],'signature':'x'}"),  // a sixth key
        q("{'version':'v','createdAt':'t','files':[]}"),
        q("{'version':'v','created_at':'t','files':[],'exclusions':null}"),
        q("{'version':'v','created_at':'t','files':[],'obsolete':null}"),
        q("{'version':'v','created_at':'t','files':null}"),
        q("{'version':'v','created_at':'t'}"),
        q("{'version':'v','created_at':'t','files':{}}"),
        q("{'version':1,'created_at':'t','files':[]}"),
        q("{'version':'v','created_at':'t','files':[],'exclusions':[1]}"),
        q("{'version':'v','version':'v','created_at':'t','files':[]}"),
        // One bad entry refuses the whole document.
        q("{'version':'v','created_at':'t','files':[['a',1,'h'],['b',1.0,'h']]}"),
        q("{'version':'v','created_at':'t','files':[{'path':'a','size':1,'sha256':'h','mode':420}]}"),
        q("['v','t']"),
        q("['v','t',[],[],[],[]]"),
        q("['v','t',[],null]"),
        // One document, only white space around it.
        q("{'version':'v','created_at':'t','files':[]} x"),
        q("{'version':'v','created_at':'t','files':[]}{}"),
        q("{'version':'v','created_at':'t','files':[]}\f"),
        q("\xEF\xBB\xBF{'version':'v','created_at':'t','files':[]}"),
        "",
        "null",
        "[]",
    };
    for (const std::string& doc : refused) EXPECT_FALSE(Manifest::deserialize(doc)) << doc;
}

// Diagnostics only, but they should point at the record that failed.
TEST(ManifestRecord, ErrorsNameTheRecordThatFailed) {
    struct Case {
        std::string doc;
        std::string_view problem;
        std::string_view record;
    };
    // The error names the innermost record being read. In the second case sha256 is missing from
    // the zstd of a file, so the record is Stored, not the Entry or Manifest around it; a bad size
    // of the file itself names Entry.
    const Case cases[] = {
        {q("{'version':'v','created_at':'t','files':[],'x':1}"), "unknown field", "struct Manifest"},
        {q("{'version':'v','created_at':'t','files':[['a',1,'h',{'size':1}]]}"), "missing field", "struct Stored"},
        {q("{'version':'v','created_at':'t','files':[['a',1,'h',null,{'size':1,'sha256':'l','q':0}]]}"),
         "unknown field", "struct Variant"},
        {q("{'version':'v','created_at':'t','files':[{'path':'a','size':-1,'sha256':'h'}]}"), "invalid value",
         "struct Entry"},
    };
    for (const Case& c : cases) {
        auto r = Manifest::deserialize(c.doc);
        ASSERT_FALSE(r) << c.doc;
        EXPECT_EQ(r.error().problem, c.problem) << c.doc;
        EXPECT_EQ(r.error().record, c.record) << c.doc;
    }
}

// The largest manifest the update channel allows: 100,000 files within 16 MiB.
TEST(ManifestRecord, ReadsTheLargestAllowedManifest) {
    constexpr std::size_t kFiles = 100'000;
    // Written by pieces: building it with temporaries costs more than reading it.
    const std::string head = q("{'path':'system/textures/T_"), size = q(".utx','size':"), sha = q(",'sha256':'"),
                      zstd = q(",'zstd':{'size':"), low = q(",'low':{'size':1,'sha256':'");
    std::string doc = q("{'version':'2024.11','created_at':'2024-11-02T10:00:00Z','files':[");
    // Room for the upper limit is taken once, so the appends below do not move the text as it
    // grows.
    doc.reserve(16u * 1024 * 1024);
    for (std::size_t i = 0; i < kFiles; ++i) {
        if (i != 0) doc += ',';
        const std::string n = std::to_string(i);
        // The index serves as both the number in the path and the size, so an entry's expected
        // values follow from its position.
        doc.append(head).append(n).append(size).append(n).append(sha).append(kHexA).append("\"");
        // Every fifth file gets a zstd of size i + 1, every fiftieth also a low without a zstd of
        // its own. That makes 20,000 and 2,000 of them, and a document of about 14.9 million
        // bytes.
        if (i % 5 == 0) doc.append(zstd).append(std::to_string(i + 1)).append(sha).append(kHexB).append("\"}");
        if (i % 50 == 0) doc.append(low).append(kHexC).append("\"}");
        doc += '}';
    }
    doc += q("],'obsolete':['system/old.dll']}");
    // A document over 16,777,216 bytes would no longer stand for an allowed manifest, so the test
    // stops before reading it.
    ASSERT_LE(doc.size(), 16u * 1024 * 1024);

    auto r = Manifest::deserialize(doc);
    ASSERT_TRUE(r) << r.error().text();
    // The count must hold before back() and the fixed indexes below are used.
    ASSERT_EQ(r->files.size(), kFiles);
    const Entry& last = r->files.back();
    EXPECT_EQ(last.path, "system/textures/T_99999.utx");
    EXPECT_EQ(last.size, 99999u);
    // 99999 is not a multiple of 5, so this file was written without zstd.
    EXPECT_FALSE(last.zstd);
    // 99950 is 50 times 1999, so it has a low; file 5 has a zstd of size 5 + 1 = 6.
    EXPECT_EQ(r->files[99950].low, (Variant{1, kHexC, std::nullopt}));
    EXPECT_EQ(r->files[5].zstd, (Stored{6, kHexB}));
    EXPECT_EQ(r->obsolete, std::vector<std::string>{"system/old.dll"});
}

}  // namespace
}  // namespace marlin::models

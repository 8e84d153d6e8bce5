// The manifest and the cache record are read straight from their plain form
// (objects, strings without escapes), leaving every other document to the
// strict reader. Either way the result is the strict reader's: each document
// here, plain or one step away from it, reads as the token tape reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/models/cache_records.hpp"
#include "core/models/manifest_records.hpp"
#include "tests/models/record_reading.hpp"

namespace marlin::models::testing {
namespace {

// A document handed out in pieces of any size the reader asks for.
class MemoryPieces final : public json::PlainSource {
public:
    // Keeps a view, not a copy, so the document must outlive this source.
    explicit MemoryPieces(std::string_view bytes) : left_(bytes) {}
    // Gives at most room bytes and moves past them, so each byte is handed out once. The minimum
    // also keeps the last piece within the text; after that, each call returns 0, which marks the
    // end.
    std::size_t read(char* into, std::size_t room) override {
        const std::size_t n = std::min(room, left_.size());
        left_.copy(into, n);
        left_.remove_prefix(n);
        return n;
    }

private:
    // The part not yet handed out. It only shrinks, so a source serves for one reading.
    std::string_view left_;
};

// The reference result: the whole text is parsed into a Document, then the record is read from its
// root, without going through T::deserialize. A parse error and a read error come back the same
// way, so callers can compare either.
template <class T>
json::Expected<T> strict_read(const std::string& doc) {
    auto parsed = json::Document::parse(doc);
    if (!parsed) return std::unexpected(parsed.error());
    return parsed->root().read<T>();
}

// Both readers must agree on whether the document is accepted. If it is, the records must be
// equal; if not, the errors must match in problem and record, and nothing else of them is
// compared.
template <class T>
void expect_strict_result(const std::string& doc) {
    SCOPED_TRACE(doc);
    const auto ours = T::deserialize(doc);
    const auto strict = strict_read<T>(doc);
    // The message is built only when the two disagree, so exactly one side holds an error and that
    // one is printed. ASSERT leaves just this helper, so the caller goes on to its next document.
    ASSERT_EQ(ours.has_value(), strict.has_value()) << (ours ? strict.error().text() : ours.error().text());
    if (ours) {
        EXPECT_EQ(*ours, *strict);
    } else {
        EXPECT_EQ(ours.error().problem, strict.error().problem);
        EXPECT_EQ(ours.error().record, strict.error().record);
    }
}

TEST(PlainForm, ManifestReadsAsTheStrictReaderReadsIt) {
    const std::string e = "{'path':'a/b.u','size':7,'sha256':'h'}";
    // The first group varies key order, white space, nulls and raw UTF-8. The second mixes
    // documents the strict reader accepts, such as the array forms, with broken ones: a leading
    // zero, a trailing comma, a missing end, half a UTF-8 sequence, a bare control character. No
    // outcome is written down here, since the strict reader decides it.
    const std::string docs[] = {
        "{'version':'v','created_at':'t','files':[]}",
        "{'version':'v','created_at':'t','files':[" + e + "," + e + "],'exclusions':['x'],'obsolete':['o','p']}",
        " {\n'files' : [ {'low':{'zstd':{'sha256':'z','size':1},'sha256':'l','size':2},'sha256':'h','zstd':null,"
        "'size':18446744073709551615,'path':'\xC3\xA9'} ] ,'created_at':'t','version':'v'}\r\n",
        "{'version':'v','created_at':'t','files':[{'path':'a','size':1,'sha256':'h','low':null,'zstd':{'size':0,"
        "'sha256':''}}]}",
        "{'version':'v','created_at':'t','files':[],'exclusions':[],'obsolete':[]}",
        // one step away from the plain form
        "{'version':'v\\u0031','created_at':'t','files':[]}",
        "{'version':'v','created_at':'t','files':[{'path':'a\\/b','size':1,'sha256':'h'}]}",
        "{'version':'v','created_at':'t','files':[['a',1,'h']]}",
        "['v','t',[]]",
        "{'version':'v','created_at':'t','files':[{'path':'a','size':1,'sha256':'h','low':['s',1]}]}",
        "{'version':'v','created_at':'t','files':[{'path':'a','size':-0,'sha256':'h'}]}",
        "{'version':'v','created_at':'t','files':[{'path':'a','size':1.0,'sha256':'h'}]}",
        "{'version':'v','created_at':'t','files':[{'path':'a','size':1e2,'sha256':'h'}]}",
        "{'version':'v','created_at':'t','files':[{'path':'a','size':01,'sha256':'h'}]}",
        "{'version':'v','created_at':'t','files':[{'path':'a','size':18446744073709551616,'sha256':'h'}]}",
        "{'version':'v','created_at':'t','files':[{'path':'a','size':1,'sha256':'h','path':'a'}]}",
        "{'version':'v','created_at':'t','files':[{'path':'a','size':1}]}",
        "{'version':'v','created_at':'t','files':[{'path':'a','size':1,'sha256':'h',}]}",
        "{'version':'v','created_at':'t','files':[{}]}",
        "{'version':'v','created_at':'t','files':[],'files':[]}",
        "{'version':'v','created_at':'t','files':[],}",
        "{'version':'v','created_at':'t','files':[,]}",
        "{'version':'v','created_at':'t','files':[]} []",
        "{'version':'v','created_at':'t','files':[]",
        "{'version':'v','created_at':'t','files':[],'exclusions':[null]}",
        "{'version':'v','created_at':'t','files':[],'obsolete':null}",
        "{'version':'\xC3','created_at':'t','files':[]}",
        "{'version':'\x01','created_at':'t','files':[]}",
        "{'version':'v','created_at':'t','files':[{'path':'a','size':1,'sha256':'h','zstd':nul}]}",
    };
    for (const std::string& doc : docs) expect_strict_result<Manifest>(q(doc));
}

TEST(PlainForm, CacheRecordReadsAsTheStrictReaderReadsIt) {
    const std::string c = "{'stamp':{'size':1,'modified':2,'created':3},'sha256':'h'}";
    // Leaves the document open after the files key, so each use must supply the files value and
    // the closing brace: in "{}}" the first brace pair is the empty files object and the last
    // brace ends the record.
    const std::string head = "{'format':1,'installation':'k','root_created':null,'manifest':'m','files':";
    // 4294967295 is the largest 32-bit unsigned number and 4294967296 the next one, so format is
    // tried on both sides of that edge. The key 'b' comes twice in one files object with different
    // contents, to check that both readers treat the repeat alike. The non-ASCII key has UTF-8
    // sequences of two, three and four bytes.
    const std::string docs[] = {
        head + "{}}",
        head + "{'a':" + c + ",'b/c':" + c + "}}",
        "{'files':{'b':" + c + ",'a':" + c +
            ",'b':{'sha256':'x','stamp':{'created':0,'modified':0,'size':0}}},"
            "'manifest':'m','root_created':5,'installation':'k','format':4294967295}",
        "{'format':1,'installation':'k','manifest':'m','files':{}}",
        head + "{'\xC3\xA9/\xE2\x82\xAC\xF0\x9F\x90\x9F':" + c + ",  'b' : " + c + " }}\n",
        // one step away from the plain form
        "{'format':4294967296,'installation':'k','manifest':'m','files':{}}",
        "{'format':1,'installation':'k','manifest':'m','files':{},'format':1}",
        "{'format':1,'installation':'k','manifest':'m','files':{},'extra':1}",
        head + "{'a':{'stamp':{'size':1,'modified':2,'created':3,'accessed':4},'sha256':'h'}}}",
        head + "{'a':{'stamp':[1,2,3],'sha256':'h'}}}",
        head + "{'a':['h',{'size':1,'modified':2,'created':3}]}}",
        head + "{'a\\u0062':" + c + "}}",
        head + "{'a':{'stamp':{'size':1,'modified':2},'sha256':'h'}}}",
        head + "{'a':{'stamp':{'size':1,'modified':2,'created':-3},'sha256':'h'}}}",
        head + "{'a':" + c + "}",
        head + "[]}",
        "[1,'k',null,'m',{}]",
    };
    for (const std::string& doc : docs) expect_strict_result<CacheRecord>(q(doc));

    // Read piece by piece, in pieces that cut every token somewhere, each
    // document is plain or not as in one piece, and a plain one gives the
    // record the whole text gives.
    std::size_t plain = 0;
    for (const std::string& d : docs) {
        const std::string doc = q(d);
        MemoryPieces whole(doc);
        // A piece one byte larger than the document lets it arrive whole. This result is the
        // measure for the chunked readings below, each of which needs a fresh source because
        // reading uses one up.
        const bool in_one_piece = CacheRecord::read_plain(whole, doc.size() + 1).has_value();
        plain += in_one_piece ? 1 : 0;
        // Pieces of one byte put a break between any two bytes, also within a number, a key or a
        // UTF-8 sequence; the other sizes move the breaks around.
        for (std::size_t chunk : {1, 2, 3, 5, 64}) {
            SCOPED_TRACE(doc + " in pieces of " + std::to_string(chunk));
            MemoryPieces pieces(doc);
            const auto streamed = CacheRecord::read_plain(pieces, chunk);
            ASSERT_EQ(streamed.has_value(), in_one_piece);
            if (streamed) {
                // The loop above has already held deserialize against the strict reader, so
                // equality here ties the streamed record to it as well.
                EXPECT_EQ(*streamed, *CacheRecord::deserialize(doc));
            }
        }
    }
    // Without this count, a read_plain that turned every document away would pass, as the
    // comparison of records would never run.
    EXPECT_EQ(plain, 3U);
}

}  // namespace
}  // namespace marlin::models::testing

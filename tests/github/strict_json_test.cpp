/*
 * Checks the strict JSON reader from both sides: what it accepts and what it must refuse. Most
 * record tests go through decode_rec, which parses a text and hands the value to read_rec, so
 * syntax errors and field errors both surface as a failed result. Later tests call the parser
 * directly for nesting depth, byte order marks and repeated keys, where the options or the moment
 * of failure matter.
 */
#include <gtest/gtest.h>

#include "support/strict_json.hpp"

using namespace dravelo;

namespace {

// One field for each reading rule under test: two required members, an optional one, and two that
// have a default when absent.
struct Rec {
  uint64_t id = 0;
  std::string name;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  std::string body;
};

// The id and name must be present and not null. A note may be absent or null, and both give
// nullopt. Tags and body fall back to empty only when absent; an explicit null is an error for
// them.
Rec read_rec(const strict::Value& v) {
  strict::ObjectReader r(v);
  Rec rec;
  rec.id = r.u64("id");
  rec.name = r.text("name");
  rec.note = r.opt_text("note");
  rec.tags = r.list_or_empty("tags", strict::as_text);
  rec.body = r.text_or("body", "");
  return rec;
}

Result<Rec> decode_rec(const std::string& text) { return strict::decode(text, read_rec); }

}  // namespace

// The member "extra" appears twice with different types and still does no harm, because read_rec
// never asks for it. The second text has blanks around the object and the largest id that fits,
// 2^64-1.
TEST(StrictJson, AcceptsWellFormedRecordsAndIgnoresUndeclaredMembers) {
  auto r = decode_rec(R"({"id":7,"name":"a","extra":{"deep":[1,2]},"extra":1,"note":null})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->id, 7u);
  EXPECT_EQ(r->name, "a");
  EXPECT_FALSE(r->note.has_value());
  EXPECT_TRUE(r->tags.empty());
  EXPECT_EQ(r->body, "");

  auto full = decode_rec(R"( {"id":18446744073709551615,"name":"b","note":"n","tags":["x","y"],"body":"t"} )");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->id, 18446744073709551615u);
  EXPECT_EQ(full->tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(full->body, "t");
}

TEST(StrictJson, RefusesEveryMalformedShape) {
  const char* cases[] = {
      R"({"name":"a"})",                                 // required member missing
      R"({"id":null,"name":"a"})",                       // required member null
      R"({"id":"7","name":"a"})",                        // wrong type
      R"({"id":7,"name":"a","name":"b"})",               // declared member twice
      R"({"id":7,"name":"a","note":null,"note":null})",  // optional member twice
      R"({"id":-1,"name":"a"})",                         // negative count
      R"({"id":1.5,"name":"a"})",                        // fraction
      R"({"id":10.0,"name":"a"})",                       // integer written with a fraction
      R"({"id":1e2,"name":"a"})",                        // exponent
      R"({"id":18446744073709551616,"name":"a"})",       // above 2^64-1
      R"({"id":7,"name":"a","tags":null})",              // defaulted list null
      R"({"id":7,"name":"a","tags":"x"})",               // defaulted list not a list
      R"({"id":7,"name":"a","tags":["x",1]})",           // bad element
      R"({"id":7,"name":"a","body":null})",              // absent-default member null
      R"({"id":7,"name":"a","note":5})",                 // optional member of another type
      R"([{"id":7,"name":"a"}])",                        // not an object
      R"({"id":7,"name":"a"} x)",                        // trailing text
      "{\"id\":7,\"name\":\"\xff\"}",                    // invalid UTF-8
      R"({"id":7,"name":"\ud800"})",                     // lone surrogate
      "",                                                // empty body
      "not json",
  };
  for (const char* text : cases) EXPECT_FALSE(decode_rec(text).ok()) << text;
}

TEST(StrictJson, ListsAndDeepNesting) {
  auto list = strict::decode(R"([{"id":1,"name":"a"},{"id":2,"name":"b"}])",
                             [](const strict::Value& v) { return strict::list_of(v, read_rec); });
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->size(), 2u);
  // A lone object is not taken as a list of one.
  EXPECT_FALSE(strict::decode(R"({"id":1,"name":"a"})", [](const strict::Value& v) {
                 return strict::list_of(v, read_rec);
               }).ok());

  // Nesting beyond the limit fails instead of exhausting the stack.
  std::string deep(100000, '[');
  // The brackets balance, so depth is the sole reason for the failure.
  EXPECT_FALSE(strict::parse(deep + std::string(100000, ']')).ok());
  // Keeps the limit from being set too low: 100 levels must still parse.
  std::string ok_depth = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(strict::parse(ok_depth).ok());
}

// A member read with any must exist, but null counts as a value. This separates "present and null"
// from "absent", which an optional read treats alike.
TEST(StrictJson, AnyValueKeepsNullAndRefusesAbsence) {
  auto read = [](const strict::Value& v) {
    strict::ObjectReader r(v);
    return strict::plain(r.any("payload"));
  };
  EXPECT_EQ(*strict::decode(R"({"payload":null})", read), nullptr);
  EXPECT_EQ((*strict::decode(R"({"payload":{"a":[1]}})", read))["a"][0], 1);
  EXPECT_FALSE(strict::decode(R"({})", read).ok());
}

// A leading byte order mark is skipped by default but refused with the stored-file options, where
// the error points at the very first column. The depth limit holds in both modes: the 1000 arrays
// inside an object make 1001 levels.
TEST(StrictJson, StoredFilesRefuseAByteOrderMarkAndDeepNesting) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_TRUE(strict::parse(bom + "{}").ok());
  auto refused = strict::parse(bom + "{}", strict::ParseOptions::stored_file());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "expected value at line 1 column 1");

  const std::string deep = R"({"x":)" + std::string(1000, '[') + std::string(1000, ']') + "}";
  EXPECT_FALSE(strict::parse(deep).ok());
  EXPECT_FALSE(strict::parse(deep, strict::ParseOptions::stored_file()).ok());
}

// Parsing keeps repeats and succeeds; the error comes when a record that declares the repeated
// name is built. A record declaring other names over the same document is unaffected.
TEST(StrictJson, RepeatedKeysFailOnlyTheRecordsThatReadThem) {
  auto doc = strict::parse(R"({"a":1,"a":2,"b":{"c":3,"c":4}})");
  ASSERT_TRUE(doc.ok()) << doc.error();
  try {
    strict::RecordFields f(*doc, "struct X", {"a"});
    // Reached only if the constructor did not throw, so the test cannot pass silently.
    ADD_FAILURE() << "a repeated field was accepted";
  } catch (const DecodeError& e) {
    EXPECT_EQ(std::string(e.what()), "duplicate field `a`");
    EXPECT_FALSE(e.is_argument());
  }
  strict::RecordFields other(*doc, "struct Y", {"z"});
  // The index refers to the list of declared names, here "z", and a null pointer means the
  // document has no such member.
  EXPECT_EQ(other.get(0), nullptr);
  EXPECT_EQ(strict::count(*doc, "a"), 2u);
  EXPECT_EQ(strict::count(*doc, "b"), 1u);
  // Handed on as it stands, the value carries the last of each repeat and
  // no trace of the note.
  EXPECT_EQ(strict::plain(*doc), (json{{"a", 2}, {"b", {{"c", 4}}}}));
}

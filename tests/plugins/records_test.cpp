// Reading plug-in manifests and the marketplace catalog: accepted forms, the
// error descriptions with their positions, and where the catalog is found.
#include <gtest/gtest.h>

#include "commands/plugins/plugin_records.hpp"
#include "support/temp_dir.hpp"

namespace dravelo::plugins {
namespace {

using testing::TempDir;
using testing::write_text;

// The smallest manifest that parses, with just the four required keys. Later tests reuse it behind
// a byte order mark, where it must fail, and as a file on disk, where `main` is read back as
// "m.ts".
const std::string kMinimal = R"({"id":"a","name":"A","version":"1","main":"m.ts"})";

// Four spellings of one manifest must give the same record. The array form takes its values in the
// order id, name, version, main, permissions, contributes, and the last two may be left off.
// `contributes` may itself be an array, and an empty one yields no commands. Whitespace before and
// after the document is accepted.
TEST(PluginManifest, OptionalPartsTakeDefaults) {
  for (const std::string& text :
       {kMinimal, std::string(R"({"id":"a","name":"A","version":"1","main":"m.ts","contributes":{}})"),
        std::string(R"(["a","A","1","m.ts"])"), std::string(" \n\t[\"a\",\"A\",\"1\",\"m.ts\", [], []]\r\n")}) {
    auto m = parse_plugin_manifest(text);
    // ASSERT ends the test here, so the fields below are not read from a result that holds only an
    // error.
    ASSERT_TRUE(m.ok()) << text << ": " << m.error();
    EXPECT_EQ(m->id, "a");
    EXPECT_EQ(m->name, "A");
    EXPECT_EQ(m->version, "1");
    EXPECT_EQ(m->main, "m.ts");
    EXPECT_TRUE(m->permissions.empty());
    EXPECT_TRUE(m->contributes.commands.empty());
  }
}

// Skipping an unknown key means stepping over its whole value, however nested, including exponents
// and surrogate pairs. Keys match by exact case: were "ID" taken for "id", its 5 would fail as a
// wrong type or as a duplicate.
TEST(PluginManifest, UnlistedKeysAreSkippedAtEveryLevel) {
  auto m = parse_plugin_manifest(R"({
    "x": {"y": [1, -2.5e3, {"z": null}, "\u00e9\ud83d\ude00"], "w": true},
    "id": "a\"b", "name": "A", "version": "1", "main": "m", "ID": 5,
    "permissions": ["repo:read", "net"],
    "contributes": {"other": [[]], "commands": [{"id": "c", "title": "T", "extra": {}}, ["d", "U"]]}
  })");
  ASSERT_TRUE(m.ok()) << m.error();
  // The escape is decoded, so the four characters a, backslash, quote, b in the text become the
  // three of a"b.
  EXPECT_EQ(m->id, "a\"b");
  EXPECT_EQ(m->permissions, (std::vector<std::string>{"repo:read", "net"}));
  // One list may mix both forms of a command: an object with named keys, or an array holding id
  // and then title.
  ASSERT_EQ(m->contributes.commands.size(), 2u);
  EXPECT_EQ(m->contributes.commands[0].id, "c");
  EXPECT_EQ(m->contributes.commands[0].title, "T");
  EXPECT_EQ(m->contributes.commands[1].id, "d");
  EXPECT_EQ(m->contributes.commands[1].title, "U");
}

// The description is compared as a whole, so a change of wording or of position in the parser
// breaks a case.
struct ErrorCase {
  std::string text;
  std::string error;
};

// A scalar of the wrong type is reported at its last byte, but a list or map at the byte before
// its opening bracket: `{"id":5}` gives column 7, and `{"id":["x"]}` gives 6 although the bracket
// is the seventh byte. A missing field is known only at the closing brace, hence column 10 for the
// ten bytes of `{"id":"a"}`.
TEST(PluginManifest, ErrorDescriptions) {
  // Left without its closing brace so that cases can append to it. Columns there count on from 45:
  // `,"permissions":` adds 15 bytes and ends at 60, so a following `null` ends at 64 and `"p"` at
  // 63.
  const std::string head = R"({"id":"a","name":"A","version":"1","main":"m")";  // 45 bytes
  const std::vector<ErrorCase> cases = {
      {R"({"id":"a"})", "missing field `name` at line 1 column 10"},
      {R"({"main":"m","version":"1","name":"A"})", "missing field `id` at line 1 column 37"},
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":-1.5})", "invalid type: floating point `-1.5`, expected a string at line 1 column 10"},
      {R"({"id":true})", "invalid type: boolean `true`, expected a string at line 1 column 10"},
      {R"({"id":["x"]})", "invalid type: sequence, expected a string at line 1 column 6"},
      {head + R"(,"permissions":null})", "invalid type: null, expected a sequence at line 1 column 64"},
      {head + R"(,"permissions":"p"})", "invalid type: string \"p\", expected a sequence at line 1 column 63"},
      {head + R"(,"permissions":[1]})", "invalid type: integer `1`, expected a string at line 1 column 62"},
      {head + R"(,"contributes":null})", "invalid type: null, expected struct PluginContributes at line 1 column 64"},
      {head + R"(,"contributes":{"commands":{}}})", "invalid type: map, expected a sequence at line 1 column 72"},
      {head + R"(,"contributes":{"commands":[{"id":"c"}]}})", "missing field `title` at line 1 column 83"},
      {head + R"(,"contributes":{"commands":[["c"]]}})",
       "invalid length 1, expected struct PluginCommandContribution with 2 elements at line 1 column 78"},
      {head + R"(} x)", "trailing characters at line 1 column 48"},
      {R"(["a","A"])", "invalid length 2, expected struct PluginManifest with 6 elements at line 1 column 9"},
      {R"(["a","A","1","m",[],{},7])", "trailing characters at line 1 column 24"},
      {R"("x")", "invalid type: string \"x\", expected struct PluginManifest at line 1 column 3"},
      {R"(null)", "invalid type: null, expected struct PluginManifest at line 1 column 4"},
      {"\xEF\xBB\xBF" + kMinimal, "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
      {R"({"id":"a)", "EOF while parsing a string at line 1 column 8"},
      {R"({"id":"a","permissions":[)", "EOF while parsing a list at line 1 column 25"},
      {R"({"id":)", "EOF while parsing a value at line 1 column 6"},
      {"{\n  \"id\": 1\n}", "invalid type: integer `1`, expected a string at line 2 column 9"},
      {R"({"x":tru})", "expected ident at line 1 column 9"},
      {R"({"x":[1,]})", "trailing comma at line 1 column 9"},
      {R"({"id":"a",})", "trailing comma at line 1 column 11"},
      {R"({"id" "a"})", "expected `:` at line 1 column 7"},
      {R"({"id":"a" "name":"A"})", "expected `,` or `}` at line 1 column 11"},
      {R"({id:"a"})", "key must be a string at line 1 column 2"},
      {R"({"x":01})", "invalid number at line 1 column 7"},
      {R"({"id":"a\q"})", "invalid escape at line 1 column 10"},
      {"{\"id\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
  };
  for (const auto& c : cases) {
    auto m = parse_plugin_manifest(c.text);
    ASSERT_FALSE(m.ok()) << c.text;
    EXPECT_EQ(m.error(), c.error) << c.text;
  }
}

TEST(MarketplaceCatalog, EntriesInFileOrder) {
  auto c = parse_marketplace_catalog(R"({"plugins":[
    {"id":"b","name":"B","version":"2","downloadUrl":"file:///x","sha256":"ab","permissions":["p"],"extra":1},
    ["a","A","1","repo://y","","[]"]
  ]})");
  // The array form's last value is a text, not a list.
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "invalid type: string \"[]\", expected a sequence at line 3 column 35");

  c = parse_marketplace_catalog(R"({"plugins":[
    {"id":"b","name":"B","version":"2","downloadUrl":"file:///x","sha256":"ab","permissions":["p"],"extra":1},
    ["a","A","1","repo://y","",[]]
  ]})");
  ASSERT_TRUE(c.ok()) << c.error();
  ASSERT_EQ(c->plugins.size(), 2u);
  EXPECT_EQ(c->plugins[0].id, "b");
  EXPECT_EQ(c->plugins[0].download_url, "file:///x");
  EXPECT_EQ(c->plugins[0].permissions, std::vector<std::string>{"p"});
  EXPECT_EQ(c->plugins[1].id, "a");
  // Writing an entry back keeps the known keys in this order and drops "extra". The member
  // `download_url` returns to its JSON name `downloadUrl`.
  EXPECT_EQ(to_json(c->plugins[0]).dump(),
            R"({"id":"b","name":"B","version":"2","downloadUrl":"file:///x","sha256":"ab","permissions":["p"]})");

  // An empty list is a valid catalog, while leaving out the `plugins` key is an error in the next
  // test.
  auto empty = parse_marketplace_catalog(R"({"plugins":[]})");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->plugins.empty());
}

// Errors inside an entry carry the position in the whole document, not in the entry. In the first
// case column 82 is the closing brace of the entry, where `sha256` turns out to be absent.
TEST(MarketplaceCatalog, ErrorDescriptions) {
  const std::vector<ErrorCase> cases = {
      {R"({"plugins":[{"id":"a","name":"A","version":"1","downloadUrl":"u","permissions":[]}]})",
       "missing field `sha256` at line 1 column 82"},
      {"{}", "missing field `plugins` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct MarketplaceCatalog with 1 element at line 1 column 2"},
      {R"({"plugins":{}})", "invalid type: map, expected a sequence at line 1 column 11"},
      {R"({"plugins":[],"plugins":[]})", "duplicate field `plugins` at line 1 column 23"},
      {R"({"plugins":[["a"]]})",
       "invalid length 1, expected struct MarketplaceEntry with 6 elements at line 1 column 17"},
  };
  for (const auto& c : cases) {
    auto r = parse_marketplace_catalog(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

// Three stages can fail or pass in turn: opening the file gives the system's error text, decoding
// it gives the UTF-8 message without a position, and only then is the text parsed.
TEST(PluginManifest, ReadFromFolder) {
  TempDir dir;
  auto missing = read_plugin_manifest(dir.path());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // The byte 0xFF occurs nowhere in valid UTF-8, so this text is refused although its JSON
  // structure is complete.
  write_text(dir / "dravelo.plugin.json", "{\"id\":\"\xff\"}");
  auto bad = read_plugin_manifest(dir.path());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "stream did not contain valid UTF-8");

  write_text(dir / "dravelo.plugin.json", kMinimal);
  auto good = read_plugin_manifest(dir.path());
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(good->main, "m.ts");
}

// The two catalogs differ in id and name, so the id of the first entry tells which file was
// loaded.
const std::string kCatalogA =
    R"({"plugins":[{"id":"a","name":"A","version":"1","downloadUrl":"u","sha256":"","permissions":[]}]})";
const std::string kCatalogB =
    R"({"plugins":[{"id":"b","name":"B","version":"1","downloadUrl":"u","sha256":"","permissions":[]}]})";

// Files are added from the lowest priority upwards, each one taking over from the last. The order
// that results is `marketplace/catalog.json` in the resource folder, then `catalog.json` directly
// in it, then `marketplace/catalog.json` under the development root.
TEST(MarketplaceCatalog, FirstExistingLocationWins) {
  TempDir dir;
  CatalogLocations where{dir / "res", dir / "dev"};
  fs::create_directories(dir / "res" / "marketplace");
  fs::create_directories(dir / "dev" / "marketplace");

  // Both `marketplace` folders exist but hold no file, so the folders alone do not count as a
  // catalog.
  auto none = load_marketplace_catalog(where);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Marketplace catalog not found");

  write_text(dir / "dev" / "marketplace" / "catalog.json", kCatalogB);
  auto dev = load_marketplace_catalog(where);
  ASSERT_TRUE(dev.ok()) << dev.error();
  // Loading hands back the list of entries itself, whereas the parser returns a record with a
  // `plugins` member.
  EXPECT_EQ(dev->at(0).id, "b");

  write_text(dir / "res" / "catalog.json", kCatalogA);
  EXPECT_EQ(load_marketplace_catalog(where)->at(0).id, "a");

  // A malformed first candidate is the answer; later ones are not tried.
  write_text(dir / "res" / "marketplace" / "catalog.json", "{\"plugins\":");
  auto broken = load_marketplace_catalog(where);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "EOF while parsing a value at line 1 column 11");

  // Anything that exists is chosen, a folder too.
  fs::remove(dir / "res" / "marketplace" / "catalog.json");
  // The file must be removed first to free the name for a folder. Catalog A still lies at the
  // second location, so an error here proves that the search stopped at the folder.
  fs::create_directories(dir / "res" / "marketplace" / "catalog.json");
  auto folder = load_marketplace_catalog(where);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");

  // Without a resource folder only the development fallback is tried.
  CatalogLocations dev_only{std::nullopt, dir / "dev"};
  // Catalog A is still in the resource folder, so "b" shows that this folder was not consulted.
  EXPECT_EQ(load_marketplace_catalog(dev_only)->at(0).id, "b");
}

}  // namespace
}  // namespace dravelo::plugins

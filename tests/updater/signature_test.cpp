// minisign keys and signatures, and version precedence.
#include <gtest/gtest.h>

#include <cstdlib>

#include "http/updater.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "updater/signing.hpp"

namespace dravelo::updater {
namespace {

using testing::TestKey;

// Tests the reading of keys and signature files, the verification of data against them, and the
// ordering of versions. A signature test parses the key, parses the signature text and then
// verifies the data with both, so a refusal can be traced to the format or to the content. TestKey
// signs in memory, while one test follows the same path with files written by the minisign
// program. flip_byte works on its own copy of the string, so the caller's data stays intact; the
// position must lie inside it.
std::string flip_byte(std::string s, size_t at) {
  s[at] = static_cast<char>(s[at] ^ 0x01);
  return s;
}

TEST(UpdaterSignature, GoodSignaturesPassInBothAlgorithms) {
  TestKey key = TestKey::make();
  auto pub = parse_public_key(key.config_pubkey());
  ASSERT_TRUE(pub.ok()) << pub.error();
  std::string data = "release archive bytes\n" + std::string(100000, 'x');
  // With true the file is marked ED and the signature covers a 64-byte BLAKE2b hash of the data;
  // with false it is marked Ed and covers the data itself. One key has to serve for both.
  for (bool prehashed : {true, false}) {
    auto sig = parse_signature(key.sign(data, prehashed));
    ASSERT_TRUE(sig.ok()) << sig.error();
    EXPECT_EQ(sig->prehashed, prehashed);
    EXPECT_TRUE(verify_bytes(data, *pub, *sig).ok()) << (prehashed ? "ED" : "Ed");
    // The manifest carries the signature file as Base64.
    auto from_base64 = parse_signature(base64_encode(key.sign(data, prehashed)));
    ASSERT_TRUE(from_base64.ok()) << from_base64.error();
    EXPECT_TRUE(verify_bytes(data, *pub, *from_base64).ok());
  }
}

TEST(UpdaterSignature, PublicKeyFormsAgree) {
  TestKey key = TestKey::make();
  auto from_config = parse_public_key(key.config_pubkey());
  auto from_file = parse_public_key(key.public_file());
  // Element 1 is the Base64 record alone, without the comment line above it. The three forms are
  // therefore the encoded file, the plain file and its second line.
  auto from_line = parse_public_key(split_lines(key.public_file())[1]);
  ASSERT_TRUE(from_config.ok() && from_file.ok() && from_line.ok());
  EXPECT_EQ(from_config->key, from_file->key);
  EXPECT_EQ(from_config->key_id, from_line->key_id);
  EXPECT_EQ(parse_public_key("").error(), std::string(kNoKeyText));
  EXPECT_FALSE(parse_public_key("not base64 at all!").ok());
  // This is valid Base64 and begins with Ed, but it decodes to 12 bytes where a full record has 2
  // + 8 + 32 = 42.
  EXPECT_FALSE(parse_public_key(base64_encode("Ed" + std::string(10, 'k'))).ok());
}

TEST(UpdaterSignature, TamperedPackagesAndSignaturesFail) {
  TestKey key = TestKey::make(1);
  TestKey other = TestKey::make(1);  // another key that claims the same id
  TestKey renamed = key;             // the right key under another id
  // Only the id changes, its first byte going from 0x01 to 0xFE. The secret key is still the right
  // one, so the refusal has to come from comparing ids.
  renamed.id[0] ^= 0xFF;
  auto pub = parse_public_key(key.config_pubkey());
  ASSERT_TRUE(pub.ok());
  std::string data(4096, 'a');
  // The pattern starts with a zero byte and contains more of them, so the data cannot be handled
  // as a C string.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);

  std::string good = key.sign(data);
  auto lines = split_lines(good);
  // Swaps only the trusted comment. The last line signs the signature bytes followed by that
  // comment, so the package's own signature still holds while this second one does not.
  std::string changed_comment =
      lines[0] + "\n" + lines[1] + "\ntrusted comment: timestamp:1\tfile:evil.tar.gz\n" + lines[3] + "\n";

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
    const char* reason;
  };
  const Case cases[] = {
      {"one flipped byte", flip_byte(data, 1234), good, "does not match the package's content"},
      {"truncated file", data.substr(0, data.size() - 1), good, "does not match the package's content"},
      {"empty file", "", good, "does not match the package's content"},
      {"wrong key id", data, renamed.sign(data), "not with the configured key"},
      {"another key", data, other.sign(data), "does not match the package's content"},
      {"changed trusted comment", data, changed_comment, "trusted comment does not match"},
      {"legacy form, flipped byte", flip_byte(data, 0), key.sign(data, false), "does not match the package's content"},
  };
  for (const auto& c : cases) {
    auto sig = parse_signature(c.signature);
    // Every signature in the table is well formed, so parsing has to succeed and the refusal has
    // to come from verify_bytes.
    ASSERT_TRUE(sig.ok()) << c.name << ": " << sig.error();
    Status verified = verify_bytes(c.data, *pub, *sig);
    ASSERT_FALSE(verified.ok()) << c.name;
    EXPECT_NE(verified.error().find(c.reason), std::string::npos) << c.name << ": " << verified.error();
  }
}

TEST(UpdaterSignature, MalformedSignatureFilesAreRefused) {
  TestKey key = TestKey::make();
  std::string good = key.sign("x");
  auto lines = split_lines(good);
  // A full signature record has 2 + 8 + 64 = 74 bytes. Dropping four Base64 characters in the
  // fourth row leaves 71, while the last row has the right length but an unknown algorithm mark.
  const std::string cases[] = {
      "",
      "garbage",
      lines[0] + "\n" + lines[1] + "\n",                                         // no trusted part
      lines[0] + "\n" + lines[1].substr(4) + "\n" + lines[2] + "\n" + lines[3],  // short signature line
      lines[0] + "\n" + base64_encode("XX" + std::string(72, 's')) + "\n" + lines[2] + "\n" + lines[3],
  };
  for (const auto& text : cases) EXPECT_FALSE(parse_signature(text).ok()) << text;
}

TEST(UpdaterSignature, KeyIdIsPrintedAsMinisignDoes) {
  std::array<unsigned char, 8> id = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  // The id is printed as a little-endian number, so the last byte, EF, comes first.
  EXPECT_EQ(key_id_hex(id), "EFCDAB8967452301");
}

// The format matches the real minisign: its key and signature verify here.
TEST(UpdaterSignature, FilesOfTheMinisignToolVerify) {
  testing::TempDir dir;
  auto run = [&](std::vector<std::string> args) {
    platform::ProcessSpec spec;
    spec.program = "minisign";
    spec.args = std::move(args);
    // Running inside the temporary folder lets the arguments be plain file names.
    spec.cwd = dir.path();
    auto out = platform::run_process(spec);
    ASSERT_TRUE(out.ok()) << "minisign is needed for this test: " << out.error();
    ASSERT_EQ(out->exit_code, 0) << out->err;
  };
  // -W makes a secret key without a password, so neither this call nor the signing below stops at
  // a prompt.
  run({"-G", "-W", "-p", "key.pub", "-s", "key.sec"});
  std::string data = "a package made by the release script\n";
  testing::write_text(dir / "pkg.tar.gz", data);
  // -t sets the trusted comment that is looked for below, and the signature is written beside the
  // package with .minisig added to its name.
  run({"-S", "-s", "key.sec", "-m", "pkg.tar.gz", "-t", "dravelo 9.9.9"});

  auto pub = parse_public_key(base64_encode(testing::read_text(dir / "key.pub")));
  ASSERT_TRUE(pub.ok()) << pub.error();
  auto sig = parse_signature(base64_encode(testing::read_text(dir / "pkg.tar.gz.minisig")));
  ASSERT_TRUE(sig.ok()) << sig.error();
  EXPECT_EQ(sig->trusted_comment, "dravelo 9.9.9");
  EXPECT_TRUE(verify_file(dir / "pkg.tar.gz", *pub, *sig).ok());
  testing::write_text(dir / "pkg.tar.gz", data + " ");
  EXPECT_FALSE(verify_file(dir / "pkg.tar.gz", *pub, *sig).ok());
}

TEST(UpdaterVersion, PrecedenceTable) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Numeric parts compare as numbers, so 0.1.10 is above 0.1.9 and beta.11 above beta.2, the
  // reverse of their order as text. A leading v and the build part after the plus sign do not
  // count.
  const Case cases[] = {
      {"0.1.11", "0.1.11", 0},
      {"0.1.12", "0.1.11", 1},
      {"0.2.0", "0.1.99", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.1.10", "0.1.9", 1},
      {"v0.1.12", "0.1.12", 0},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+build.5", "1.0.0", 0},
  };
  for (const auto& c : cases) {
    auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " / " << c.b;
    EXPECT_EQ(compare_versions(*a, *b), c.expected) << c.a << " vs " << c.b;
    // Swapping the arguments has to negate the result, so a comparison that is right in one
    // direction only is caught.
    EXPECT_EQ(compare_versions(*b, *a), -c.expected) << c.b << " vs " << c.a;
  }
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "-1.2.3"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

}  // namespace
}  // namespace dravelo::updater

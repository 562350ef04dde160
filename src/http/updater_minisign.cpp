// minisign public keys and signatures, checked with libsodium's Ed25519, and
// semantic versions.
//
// A public-key file is two lines: an untrusted comment and the Base64 of
// "Ed" + key id (8 bytes) + Ed25519 public key (32 bytes). A signature file
// is four lines: an untrusted comment; the Base64 of the algorithm ("Ed" signs
// the file itself, "ED" signs its BLAKE2b-512 hash) + key id + signature (64
// bytes); "trusted comment: " and its text; the Base64 of the global signature
// (64 bytes) over the signature followed by the trusted comment's text.
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "http/updater.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace dravelo::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space belongs to the prefix: parse_signature cuts off exactly this many characters,
// and what remains must equal the signed comment byte for byte.
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init returns 0 on the first start, 1 when the library is already running and -1 on
// failure, hence the test for >= 0. The result is kept for the life of the process, so a failed
// start is not tried again.
bool sodium_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

// Decodes standard Base64; the whole text must be used.
std::optional<std::string> base64_decode(std::string_view text) {
  // Room for the largest possible result: the 56 characters of a 42-byte key record get 45 bytes
  // here, and resize later cuts the text to the decoded length.
  std::string out(text.size() * 3 / 4 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Given an end pointer, libsodium stops at the first character outside the alphabet and still
  // reports success, so trailing junk shows up only in this comparison.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

// The lines of a key or signature file, without their line ends.
std::vector<std::string> file_lines(std::string_view text) {
  std::vector<std::string> lines = split_lines(text);
  // A carriage return left by Windows line ends would become part of the trusted comment and make
  // its signature check fail.
  for (auto& l : lines)
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) l.pop_back();
  return lines;
}

// Reads exactly N bytes without looking at the length of `from`, so callers must check the size of
// the record first.
template <size_t N>
void copy_bytes(std::array<unsigned char, N>& out, std::string_view from) {
  std::copy_n(reinterpret_cast<const unsigned char*>(from.data()), N, out.begin());
}

// The record is 2 bytes of algorithm, 8 of key id and 32 of key: 2 + 8 + 32 = 42. The size check
// comes first because the fixed offsets below rely on it.
Result<PublicKey> key_from_record(std::string_view record) {
  if (record.size() != 42) return err("the key record has " + std::to_string(record.size()) + " bytes, not 42");
  if (record.substr(0, 2) != "Ed") return err("the key is not an Ed25519 key");
  PublicKey key;
  copy_bytes(key.key_id, record.substr(2, 8));
  copy_bytes(key.key, record.substr(10, 32));
  return key;
}

Result<PublicKey> key_from_file_text(std::string_view text) {
  auto lines = file_lines(text);
  if (lines.size() < 2 || !starts_with(lines[0], kUntrusted))
    return err("a public-key file starts with an untrusted comment line");
  auto record = base64_decode(trim(lines[1]));
  if (!record) return err("the key line is not Base64");
  return key_from_record(*record);
}

// Rebuilds the signed text, the 64 raw signature bytes followed directly by the comment. This ties
// the comment to one particular signature, so it can't be moved to another one.
Status check_global(const PublicKey& key, const Signature& sig) {
  std::string signed_part(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_part += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                                  key.key.data()) != 0)
    return err("the trusted comment does not match its signature");
  return ok_status();
}

// Compares ids before any signature is computed, so a package signed with another key gets a
// message naming both ids instead of a plain mismatch. A matching id proves nothing by itself,
// since it is unsigned data from the file.
Status check_key_id(const PublicKey& key, const Signature& sig) {
  if (key.key_id != sig.key_id)
    return err("it was signed with key " + key_id_hex(sig.key_id) + ", not with the configured key " +
               key_id_hex(key.key_id));
  return ok_status();
}

// `message` is the whole content for "Ed" signatures and the 64-byte hash for "ED" ones; the
// caller chooses according to `prehashed`.
Status check_message(const unsigned char* message, size_t length, const PublicKey& key, const Signature& sig) {
  if (crypto_sign_verify_detached(sig.signature.data(), message, length, key.key.data()) != 0)
    return err("the signature does not match the package's content");
  return ok_status();
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts "0" and "10" but not "", "01" or "1a". Nineteen digits are at most 10^19 - 1, which is
// below 2^64, so stoull can't throw for overflow.
std::optional<uint64_t> numeric_part(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
  return std::stoull(std::string(s));
}

}  // namespace

std::string key_id_hex(const std::array<unsigned char, 8>& id) {
  // minisign prints the id as a little-endian 64-bit number.
  std::string out;
  char buf[3];
  // Runs from the last byte to the first: the bytes 01 02 03 04 05 06 07 08 give
  // "0807060504030201".
  for (size_t i = id.size(); i-- > 0;) {
    std::snprintf(buf, sizeof buf, "%02X", id[i]);
    out += buf;
  }
  return out;
}

// Takes three forms: the text of a key file, its key line alone, or the Base64 of the whole file.
// A line break inside the trimmed text marks the first; the other two are told apart after
// decoding.
Result<PublicKey> parse_public_key(std::string_view text) {
  std::string t = trim(text);
  if (t.empty()) return err(std::string(kNoKeyText));
  if (t.find('\n') != std::string::npos) return key_from_file_text(t);
  auto decoded = base64_decode(t);
  if (!decoded) return err("the key is not Base64");
  // A decoded key file has to begin with "untrusted comment:", so it can't be mistaken for a
  // record beginning with "Ed".
  if (decoded->size() == 42 && decoded->substr(0, 2) == "Ed") return key_from_record(*decoded);
  return key_from_file_text(*decoded);
}

// Takes the file's text or the Base64 of it. Success means only that the layout is right; nothing
// has been verified until verify_bytes or verify_file has run.
Result<Signature> parse_signature(std::string_view text) {
  std::string t = trim(text);
  if (!starts_with(t, kUntrusted)) {
    auto decoded = base64_decode(t);
    if (!decoded) return err("the signature is neither a minisign file nor its Base64");
    t = *decoded;
  }
  auto lines = file_lines(t);
  if (lines.size() < 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted))
    return err("a signature file has an untrusted comment, a signature, a trusted comment and a global signature");
  auto record = base64_decode(trim(lines[1]));
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74; the fixed offsets below depend
  // on this check.
  if (!record || record->size() != 74) return err("the signature line is not a minisign signature");
  Signature sig;
  std::string_view alg = std::string_view(*record).substr(0, 2);
  if (alg == "ED")
    sig.prehashed = true;
  else if (alg != "Ed")
    return err("the signature uses an unknown algorithm");
  copy_bytes(sig.key_id, std::string_view(*record).substr(2, 8));
  copy_bytes(sig.signature, std::string_view(*record).substr(10, 64));
  sig.trusted_comment = lines[2].substr(kTrusted.size());
  auto global = base64_decode(trim(lines[3]));
  if (!global || global->size() != 64) return err("the global signature line is not a minisign signature");
  copy_bytes(sig.global_signature, *global);
  return sig;
}

// Checks the key id, then the content, then the trusted comment, and stops at the first failure.
// The comment may be relied on only after an ok result, because it is checked last.
Status verify_bytes(std::string_view data, const PublicKey& key, const Signature& sig) {
  if (!sodium_ready()) return err("the signature library could not start");
  DRAVELO_TRY(check_key_id(key, sig));
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (sig.prehashed) {
    // The maximum size is 64 bytes, which makes this unkeyed hash BLAKE2b-512, the one an "ED"
    // signature covers. Another length would give a different hash, not a shortened one.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes, data.size(), nullptr, 0);
    DRAVELO_TRY(check_message(hash, sizeof hash, key, sig));
  } else {
    DRAVELO_TRY(check_message(bytes, data.size(), key, sig));
  }
  return check_global(key, sig);
}

// Gives the same verdict as verify_bytes, but hashes an "ED" package in 64 KiB pieces so that its
// size doesn't determine the memory used.
Status verify_file(const fs::path& file, const PublicKey& key, const Signature& sig) {
  if (!sodium_ready()) return err("the signature library could not start");
  DRAVELO_TRY(check_key_id(key, sig));
  if (!sig.prehashed) {
    // The legacy form signs the whole file at once.
    DRAVELO_ASSIGN_OR_RETURN(std::string data, read_file(file));
    return verify_bytes(data, key, sig);
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return err("the package could not be read");
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last read usually comes up short and sets the stream's fail state, yet its bytes count:
    // 70000 bytes arrive as 65536 and then 4464. They must be hashed before the loop tests the
    // stream again.
    std::streamsize n = in.gcount();
    if (n > 0)
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buf.data()),
                                static_cast<unsigned long long>(n));
  }
  // Reaching the end also sets failbit, so bad() is what separates a read error from a normal
  // finish.
  if (in.bad()) return err("the package could not be read");
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, hash, sizeof hash);
  DRAVELO_TRY(check_message(hash, sizeof hash, key, sig));
  return check_global(key, sig);
}

// "v1.2.3-rc.1+b5" gives 1, 2, 3 and the pre-release "rc.1". Exactly three numbers are required,
// so "1.2" is refused.
std::optional<Version> parse_version(std::string_view text) {
  std::string t = trim(text);
  std::string_view s = t;
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  // Build metadata goes first because it may contain a hyphen: in "1.2.3+a-b" the dash must not
  // start a pre-release.
  if (size_t plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  Version v;
  if (size_t dash = s.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(s.substr(dash + 1));
    s = s.substr(0, dash);
    if (v.pre.empty()) return std::nullopt;
    for (const auto& id : split(v.pre, '.')) {
      if (id.empty()) return std::nullopt;
      bool ok = std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      });
      // Refuses "rc.01" but allows "rc.0" and "rc.0a". compare_versions relies on numeric
      // identifiers having no leading zeros.
      if (!ok || (all_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
    }
  }
  auto parts = split(s, '.');
  if (parts.size() != 3) return std::nullopt;
  auto ma = numeric_part(parts[0]), mi = numeric_part(parts[1]), pa = numeric_part(parts[2]);
  if (!ma || !mi || !pa) return std::nullopt;
  v.major = *ma;
  v.minor = *mi;
  v.patch = *pa;
  return v;
}

// Returns -1, 0 or 1 in semantic-version order, for example 1.0.0-rc.2 < 1.0.0-rc.10 < 1.0.0.
int compare_versions(const Version& a, const Version& b) {
  auto cmp = [](uint64_t x, uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above its pre-releases.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  auto pa = split(a.pre, '.'), pb = split(b.pre, '.');
  for (size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
    bool na = all_digits(pa[i]), nb = all_digits(pb[i]);
    if (na && nb) {
      // Without leading zeros the longer number is the larger, so "9" ranks below "10". Comparing
      // text also avoids overflow, as these identifiers have no length limit.
      if (pa[i].size() != pb[i].size()) return pa[i].size() < pb[i].size() ? -1 : 1;
      if (int c = pa[i].compare(pb[i])) return c < 0 ? -1 : 1;
    } else if (na != nb) {
      return na ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (int c = pa[i].compare(pb[i])) {
      return c < 0 ? -1 : 1;
    }
  }
  // When all shared identifiers are equal, the longer list ranks higher: "alpha" is below
  // "alpha.1".
  return cmp(pa.size(), pb.size());
}

}  // namespace dravelo::updater

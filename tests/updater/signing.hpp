#pragma once
// A minisign signer for tests: a key pair made in the test, its public-key file
// in the configuration's Base64 form, and signature files in both algorithms.
#include <sodium.h>

#include <array>
#include <string>

#include "support/text.hpp"

namespace dravelo::testing {

struct TestKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, 32> pk{};
  std::array<unsigned char, 64> sk{};

  static TestKey make(unsigned char id_seed = 1) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
    TestKey k;
    crypto_sign_keypair(k.pk.data(), k.sk.data());
    for (size_t i = 0; i < k.id.size(); ++i) k.id[i] = static_cast<unsigned char>(id_seed + i * 17);
    return k;
  }

  static std::string bytes(const unsigned char* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
  }

  // The public-key file's text.
  std::string public_file() const {
    std::string record = "Ed" + bytes(id.data(), id.size()) + bytes(pk.data(), pk.size());
    return "untrusted comment: minisign public key test\n" + base64_encode(record) + "\n";
  }
  // The configuration's form: Base64 of the file.
  std::string config_pubkey() const { return base64_encode(public_file()); }

  std::array<unsigned char, 64> sign_raw(const std::string& message) const {
    std::array<unsigned char, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         sk.data());
    return sig;
  }

  // A .minisig file for `data`; `prehashed` picks "ED" over "Ed".
  std::string sign(const std::string& data, bool prehashed = true,
                   const std::string& trusted = "timestamp:1800000000\tfile:package.tar.gz\thashed") const {
    std::string message = data;
    if (prehashed) {
      unsigned char hash[crypto_generichash_BYTES_MAX];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                         0);
      message = bytes(hash, sizeof hash);
    }
    auto sig = sign_raw(message);
    auto global = sign_raw(bytes(sig.data(), sig.size()) + trusted);
    std::string record = std::string(prehashed ? "ED" : "Ed") + bytes(id.data(), id.size()) + bytes(sig.data(), 64);
    return "untrusted comment: signature from test key\n" + base64_encode(record) + "\ntrusted comment: " + trusted +
           "\n" + base64_encode(bytes(global.data(), 64)) + "\n";
  }
};

}  // namespace dravelo::testing

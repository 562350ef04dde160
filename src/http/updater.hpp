#pragma once
// The application updater: reads the release manifest, downloads the offered
// package with progress, checks its minisign signature (Ed25519) against the
// public key of the updater configuration, and only then installs it.
//
// On Linux a package is the project's release archive: a gzip-compressed tar
// file whose root holds the program folder's contents (the `dravelo-desktop`
// executable and its resources). Installing unpacks it beside the program
// folder and swaps the two folders in one rename, so the program folder is
// always either the old or the new copy; the running program keeps going and
// the new copy starts with the next launch.
//
// The configuration is the file "updater.json" of the resource folder:
//   {"endpoint": "https://<release host>/latest.json",
//    "pubkey": "<Base64 of the minisign public-key file>",
//    "installDir": "<optional: the folder to replace; default the program's>"}
// Without a key, updates are refused. The manifest and the package travel over
// https; plain http is accepted only on loopback hosts (tests).
//
// The release manifest ("latest.json"):
//   {"version": "0.1.12", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...tar.gz",
//                                   "signature": "<the .minisig file, or its Base64>"}}}
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dravelo::updater {

namespace fs = std::filesystem;

// The manifest's key for this platform.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";
// The file name of the configuration in the resource folder.
inline constexpr std::string_view kConfigFile = "updater.json";
// The executable every package must carry at its root.
inline constexpr std::string_view kProgramFile = "dravelo-desktop";

// The largest release manifest read: far above a real one (a few lines and
// the release notes); a larger one fails with kManifestTooLargeText.
inline constexpr size_t kManifestLimit = size_t{1} << 20;
inline constexpr std::string_view kManifestTooLargeText = "The update manifest is too large (over 1 MiB)";
inline constexpr std::string_view kNoKeyText = "Updates are not configured: no signing key is set in updater.json.";
inline constexpr std::string_view kNoEndpointText =
    "Updates are not configured: no release manifest address is set in updater.json.";

// ---------------------------------------------------------------------------
// Configuration

struct Settings {
  std::string endpoint;                 // the release manifest
  std::string pubkey;                   // Base64 of the minisign public-key file
  std::optional<fs::path> install_dir;  // the folder an update replaces
};

// Reads an updater.json document.
Result<Settings> parse_settings(std::string_view text);

// The settings in force: the file named by DRAVELO_TEST_UPDATER_CONFIG when
// its endpoint is on a loopback host (tests point the window at a fake
// release server this way), else "updater.json" in the resource folder or its
// "resources" subfolder. No file gives empty settings (updates refused).
Result<Settings> load_settings(const std::optional<fs::path>& resource_dir);

// ---------------------------------------------------------------------------
// Versions

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;  // pre-release identifiers after "-", or empty
};

// "1.2.3", "v1.2.3", "1.2.3-beta.1", "1.2.3+build" (build metadata ignored).
std::optional<Version> parse_version(std::string_view text);
// Semantic-version precedence: <0, 0 or >0.
int compare_versions(const Version& a, const Version& b);

// ---------------------------------------------------------------------------
// minisign keys and signatures

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// Accepts the Base64 of a public-key file (the configuration's form), the
// file's text itself, or its one Base64 line.
Result<PublicKey> parse_public_key(std::string_view text);

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 of the file
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// Accepts a .minisig file's text or its Base64 (the manifest's form).
Result<Signature> parse_signature(std::string_view text);

// Checks the signature of a file: the key id, the signature of its content and
// the global signature over the signature and the trusted comment.
Status verify_file(const fs::path& file, const PublicKey& key, const Signature& sig);
Status verify_bytes(std::string_view data, const PublicKey& key, const Signature& sig);

// "<16 hex digits>" of a key id as minisign prints it.
std::string key_id_hex(const std::array<unsigned char, 8>& id);

// ---------------------------------------------------------------------------
// Manifest and check

struct Update {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string url;
  std::string signature;  // as the manifest gives it
};

// Reads a manifest; `current_version` is what runs now.
Result<Update> parse_manifest(std::string_view text, const std::string& current_version);

// True for an https URL, or an http URL on a loopback host.
bool transport_allowed(const std::string& url);

struct Limits {
  std::chrono::milliseconds head{30000};   // until the response head
  std::chrono::milliseconds stall{30000};  // longest wait for the next bytes
  uint64_t max_package_bytes = uint64_t(1) << 30;
};

// Reads the manifest; an update is offered only when its version is newer
// than the running one.
Result<std::optional<Update>> check(const Settings& settings, const std::string& current_version,
                                    const Limits& limits = {});

// ---------------------------------------------------------------------------
// Download and install

struct ProgressSink {
  std::function<void(std::optional<uint64_t> content_length)> started;
  std::function<void(uint64_t chunk_length)> chunk;
  std::function<void()> finished;
};

// Downloads `url` into `file`, reporting progress; fails when the server
// sends nothing for `limits.stall` or more than `limits.max_package_bytes`.
Status download(const std::string& url, const fs::path& file, const ProgressSink& progress, const Limits& limits);

// Unpacks a verified archive beside `install_dir` and swaps it in.
Status install_archive(const fs::path& archive, const fs::path& install_dir);

// The whole road: key, download, signature check, install. Nothing is
// installed unless the signature holds.
Status download_and_install(const Settings& settings, const Update& update, const fs::path& install_dir,
                            const ProgressSink& progress, const Limits& limits = {});

}  // namespace dravelo::updater

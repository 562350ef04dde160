#pragma once
// The user's credential store: secrets kept by the desktop's Secret Service
// (libsecret), one entry per (service, user). The service of this program is
// "dravelo-desktop"; its users are "github" (the GitHub token) and
// "ai-opencode" / "ai-kilo" (the AI provider keys).
//
// Every call is bounded by a time limit, so a missing or hung store never
// blocks its caller for ever; the limit leaves time to answer the desktop's
// unlock prompt of a locked keyring. A store that cannot be reached or refuses the
// call is an error ("Platform secure storage failure: <detail>"); there is no
// plaintext fallback.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dravelo::platform {

inline constexpr const char* kCredentialService = "dravelo-desktop";
inline constexpr const char* kGithubCredentialUser = "github";
inline constexpr const char* kOpencodeCredentialUser = "ai-opencode";
inline constexpr const char* kKiloCredentialUser = "ai-kilo";

// Prefix of every store failure text.
inline constexpr const char* kSecureStorageFailure = "Platform secure storage failure: ";

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret of the entry; nothing when no entry exists.
  virtual Result<std::optional<std::string>> get(std::string_view user) = 0;
  // Creates the entry or replaces its secret.
  virtual Status set(std::string_view user, std::string_view secret) = 0;
  // Deletes the entry; true when one was deleted, false when there was none.
  virtual Result<bool> remove(std::string_view user) = 0;
};

// The Secret Service store for `service`, each call bounded by `limit`.
std::shared_ptr<CredentialStore> secret_service_store(std::string service = kCredentialService,
                                                      std::chrono::milliseconds limit = std::chrono::seconds(60));

// The store the program uses: the Secret Service store of "dravelo-desktop"
// unless replaced (tests put a private service or an in-memory store here).
std::shared_ptr<CredentialStore> credential_store();
void set_credential_store(std::shared_ptr<CredentialStore> store);

// An in-memory store for tests; can be told to fail every call.
class MemoryCredentialStore : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(std::string_view user) override;
  Status set(std::string_view user, std::string_view secret) override;
  Result<bool> remove(std::string_view user) override;

  // While set, every call fails with kSecureStorageFailure + the detail.
  void fail_with(std::optional<std::string> detail);
  std::optional<std::string> peek(std::string_view user) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string, std::less<>> entries_;
  std::optional<std::string> failure_;
};

}  // namespace dravelo::platform

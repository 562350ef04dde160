/*
 * Keeps secrets per user name, either in the desktop's secret service through libsecret or in a
 * map in memory, behind one interface. Each libsecret call is blocking, so it runs on a detached
 * worker thread while the caller waits for a limited time. A process-wide slot holds the store in
 * use: it is filled with the secret service store on first request unless another was set before.
 * In both stores a missing entry is a normal result, kept apart from a failure, and failures carry
 * the same prefix.
 */
#include "platform/credential_store.hpp"

#include <libsecret/secret.h>

#include <functional>
#include <future>
#include <thread>

namespace dravelo::platform {

namespace {

// Items are found by their "service" and "account" attributes, whatever
// schema name another tool stored them under.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.dravelo.desktop.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  return &s;
}

Error failure(std::string_view detail) { return err(std::string(kSecureStorageFailure) + std::string(detail)); }

// Takes ownership of `error` and frees it, so the text is copied out first. Null is accepted and
// gives "unknown error".
Error failure(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return failure(text);
}

// Runs one store call on its own thread and waits at most `limit`. A call
// that overruns is cancelled and left to finish on its thread; its result is
// dropped.
template <class T>
Result<T> bounded(std::function<Result<T>(GCancellable*)> call, std::chrono::milliseconds limit) {
  GCancellable* cancellable = g_cancellable_new();
  // Shared with the worker, so that a call ending after the caller has given up still has a valid
  // promise to fill.
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  g_object_ref(cancellable);  // one reference for the worker
  std::thread([promise, call = std::move(call), cancellable]() {
    promise->set_value(call(cancellable));
    g_object_unref(cancellable);
  }).detach();
  // On a timeout the caller returns without joining: with a limit of 200 ms and a call that takes
  // 900 ms, it gets the failure after about 200 ms while the worker runs on. The worker's own
  // reference keeps the cancellable alive until then.
  if (future.wait_for(limit) != std::future_status::ready) {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    return failure("the secret service did not answer in time");
  }
  g_object_unref(cancellable);
  return future.get();
}

class SecretServiceStore : public CredentialStore {
 public:
  SecretServiceStore(std::string service, std::chrono::milliseconds limit)
      : service_(std::move(service)), limit_(limit) {}

  Result<std::optional<std::string>> get(std::string_view user) override {
    // The worker may outlive both this object and the caller's view, so the lambdas here and in
    // the methods below capture copies and never `this`.
    std::string service = service_;
    std::string account(user);
    return bounded<std::optional<std::string>>(
        [service, account](GCancellable* cancel) -> Result<std::optional<std::string>> {
          GError* error = nullptr;
          gchar* secret = secret_password_lookup_sync(schema(), cancel, &error, "service", service.c_str(), "account",
                                                      account.c_str(), nullptr);
          if (error) {
            if (secret) secret_password_free(secret);
            return failure(error);
          }
          // Null without an error means that no item matched: a success holding an empty optional.
          if (!secret) return std::optional<std::string>();
          std::string value(secret);
          secret_password_free(secret);
          return std::optional<std::string>(std::move(value));
        },
        limit_);
  }

  Status set(std::string_view user, std::string_view secret) override {
    std::string service = service_;
    std::string account(user);
    std::string value(secret);
    auto r = bounded<bool>(
        [service, account, value](GCancellable* cancel) -> Result<bool> {
          GError* error = nullptr;
          // The label is for display only; lookups go by the two attributes. Account "alice" and
          // service "demo" give "alice.demo".
          std::string label = account + "." + service;
          gboolean ok =
              secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), cancel,
                                         &error, "service", service.c_str(), "account", account.c_str(), nullptr);
          // `error` may still be null when only `ok` is false; failure() copes with that.
          if (error || !ok) return failure(error);
          return true;
        },
        limit_);
    // A timeout arrives here too, and does not prove that nothing was stored, as the worker may
    // have been finishing just then.
    if (!r.ok()) return std::move(r).take_error();
    return ok_status();
  }

  Result<bool> remove(std::string_view user) override {
    std::string service = service_;
    std::string account(user);
    return bounded<bool>(
        [service, account](GCancellable* cancel) -> Result<bool> {
          GError* error = nullptr;
          gboolean removed = secret_password_clear_sync(schema(), cancel, &error, "service", service.c_str(), "account",
                                                        account.c_str(), nullptr);
          if (error) return failure(error);
          // False means that nothing matched, which is not an error.
          return removed != FALSE;
        },
        limit_);
  }

 private:
  std::string service_;
  std::chrono::milliseconds limit_;
};

// The store in use. Threads that outlive main (the sign-in restored in the
// background, say) may still ask for it while the program exits, so it is
// never destroyed: a static destructor would free it under their feet.
struct StoreSlot {
  // Guards only the pointer below, not the calls made on the store it points to.
  std::mutex mu;
  std::shared_ptr<CredentialStore> store;
};

StoreSlot& store_slot() {
  static StoreSlot* const slot = new StoreSlot();
  return *slot;
}

}  // namespace

std::shared_ptr<CredentialStore> secret_service_store(std::string service, std::chrono::milliseconds limit) {
  return std::make_shared<SecretServiceStore>(std::move(service), limit);
}

std::shared_ptr<CredentialStore> credential_store() {
  StoreSlot& slot = store_slot();
  std::lock_guard<std::mutex> lock(slot.mu);
  if (!slot.store) slot.store = secret_service_store();
  // The caller shares ownership, so a store that is replaced meanwhile stays valid for as long as
  // the caller holds it.
  return slot.store;
}

void set_credential_store(std::shared_ptr<CredentialStore> store) {
  StoreSlot& slot = store_slot();
  std::lock_guard<std::mutex> lock(slot.mu);
  // Passing null empties the slot, and the next credential_store() then creates the default store
  // again.
  slot.store = std::move(store);
}

Result<std::optional<std::string>> MemoryCredentialStore::get(std::string_view user) {
  std::lock_guard<std::mutex> lock(mu_);
  // Tested before the lookup, so a failure that has been set hides existing and missing entries
  // alike; set() and remove() do the same and leave the map unchanged.
  if (failure_) return failure(*failure_);
  auto it = entries_.find(user);
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Status MemoryCredentialStore::set(std::string_view user, std::string_view secret) {
  std::lock_guard<std::mutex> lock(mu_);
  if (failure_) return failure(*failure_);
  entries_[std::string(user)] = std::string(secret);
  return ok_status();
}

Result<bool> MemoryCredentialStore::remove(std::string_view user) {
  std::lock_guard<std::mutex> lock(mu_);
  if (failure_) return failure(*failure_);
  auto it = entries_.find(user);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

void MemoryCredentialStore::fail_with(std::optional<std::string> detail) {
  std::lock_guard<std::mutex> lock(mu_);
  // The detail stays in force for every later get, set and remove until nullopt clears it.
  failure_ = std::move(detail);
}

std::optional<std::string> MemoryCredentialStore::peek(std::string_view user) const {
  // `failure_` is not consulted here, so the entries can be inspected even while the other calls
  // are made to fail.
  std::lock_guard<std::mutex> lock(mu_);
  auto it = entries_.find(user);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

}  // namespace dravelo::platform

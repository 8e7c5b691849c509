// The credential entry in the Secret Service: one item with the attributes
// service="Corvane Meet Room" and user="screen". Every call looks the item up
// afresh; nothing is cached here.
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/linux/linux_platform.hpp"

namespace corvane::linux_os {
namespace {

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct PasswordFree {
  void operator()(gchar* p) const { secret_password_free(p); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

Error store_error(const GError* e, const char* what) {
  return fail(Errc::store,
              e != nullptr && e->message != nullptr ? std::string(e->message) : std::string(what));
}

// A locked keyring with nobody at the screen to unlock it (a wall screen, a
// machine without a desktop session) would keep a call waiting forever on the
// thread that serves the window. A call that outlives this gets cancelled and
// fails like any other store failure, so the interface can say so and retry.
constexpr std::chrono::seconds kStoreTimeout{30};

class Deadline {
 public:
  explicit Deadline(std::chrono::seconds limit) : cancellable_(g_cancellable_new()) {
    watcher_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
        expired_ = true;
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    watcher_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool expired() {
    std::lock_guard lock(mutex_);
    return expired_;
  }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool expired_ = false;
  std::thread watcher_;
};

Error timed_out() {
  return fail(Errc::store, "the credential store did not answer within " +
                               std::to_string(kStoreTimeout.count()) + " s (is the keyring locked?)");
}

SecretSchema make_schema(const std::string& name) {
  SecretSchema schema{};
  schema.name = name.c_str();
  // Matched by attributes alone, so other Secret Service tools find the entry too.
  schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

}  // namespace

SecretServiceStore::SecretServiceStore(std::string schema_name, std::string service, std::string user)
    : schema_name_(std::move(schema_name)), service_(std::move(service)), user_(std::move(user)) {}

Result<std::optional<std::string>> SecretServiceStore::get() {
  const SecretSchema schema = make_schema(schema_name_);
  GError* raw = nullptr;
  Deadline deadline(kStoreTimeout);
  PasswordPtr secret(secret_password_lookup_sync(&schema, deadline.cancellable(), &raw, "service",
                                                 service_.c_str(), "user", user_.c_str(), nullptr));
  ErrorPtr error(raw);
  if (deadline.expired()) return timed_out();
  if (error) return store_error(error.get(), "the credential store failed");
  if (!secret) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(secret.get())};
}

Result<void> SecretServiceStore::set(std::string_view value) {
  const SecretSchema schema = make_schema(schema_name_);
  const std::string text(value);
  const std::string label = service_ + " (" + user_ + ")";
  GError* raw = nullptr;
  Deadline deadline(kStoreTimeout);
  const gboolean stored = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     text.c_str(), deadline.cancellable(), &raw, "service",
                                                     service_.c_str(), "user", user_.c_str(), nullptr);
  ErrorPtr error(raw);
  if (deadline.expired()) return timed_out();
  if (error || !stored) return store_error(error.get(), "the credential store did not keep the secret");
  return {};
}

Result<void> SecretServiceStore::clear() {
  const SecretSchema schema = make_schema(schema_name_);
  GError* raw = nullptr;
  Deadline deadline(kStoreTimeout);
  secret_password_clear_sync(&schema, deadline.cancellable(), &raw, "service", service_.c_str(), "user",
                             user_.c_str(), nullptr);
  ErrorPtr error(raw);
  if (deadline.expired()) return timed_out();
  if (error) return store_error(error.get(), "the credential store failed");
  return {};
}

}  // namespace corvane::linux_os

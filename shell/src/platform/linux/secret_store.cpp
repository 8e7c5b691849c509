// The credential entry in the Secret Service: one item with the attributes
// service="Corvane Meet Room" and user="screen". Every call looks the item up
// afresh; nothing is cached here.
#include <libsecret/secret.h>

#include <memory>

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
  PasswordPtr secret(secret_password_lookup_sync(&schema, nullptr, &raw, "service", service_.c_str(), "user",
                                                 user_.c_str(), nullptr));
  ErrorPtr error(raw);
  if (error) return store_error(error.get(), "the credential store failed");
  if (!secret) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(secret.get())};
}

Result<void> SecretServiceStore::set(std::string_view value) {
  const SecretSchema schema = make_schema(schema_name_);
  const std::string text(value);
  const std::string label = service_ + " (" + user_ + ")";
  GError* raw = nullptr;
  const gboolean stored =
      secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr,
                                 &raw, "service", service_.c_str(), "user", user_.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error || !stored) return store_error(error.get(), "the credential store did not keep the secret");
  return {};
}

Result<void> SecretServiceStore::clear() {
  const SecretSchema schema = make_schema(schema_name_);
  GError* raw = nullptr;
  secret_password_clear_sync(&schema, nullptr, &raw, "service", service_.c_str(), "user", user_.c_str(),
                             nullptr);
  ErrorPtr error(raw);
  if (error) return store_error(error.get(), "the credential store failed");
  return {};
}

}  // namespace corvane::linux_os

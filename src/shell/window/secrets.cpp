/*
 * Wraps libsecret's asynchronous password calls. Each call moves its callback to the heap, passes
 * it as user data, and the completion lambda takes it back into a unique_ptr so it is freed after
 * its single call. All entries share one schema with a single string attribute, "key", so the key
 * alone picks the stored item.
 */
#include "shell/window/secrets.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <utility>

#include "shell/app_context.hpp"

namespace studio::shell {
namespace {

// Built once on first use. `name` is static as well, so the pointer stored in the schema stays
// valid for as long as the schema does.
const SecretSchema* schema() {
  static const std::string name(kIdentity.identifier);
  static const SecretSchema value = [] {
    SecretSchema s{};
    s.name = name.c_str();
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // An attribute with a null name ends libsecret's attribute list, so the schema has exactly one
    // attribute.
    s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

// The error text never carries the secret: only the key and the service's own description.
std::string failure_text(const char* action, GError* error) {
  std::string text = std::string("protected storage could not ") + action + ": " +
                     (error != nullptr ? error->message : "unknown error");
  if (error != nullptr)
    g_error_free(error);
  return text;
}

}  // namespace

void secret_get(const std::string& key, SecretLookupDone done) {
  auto* call = new SecretLookupDone(std::move(done));
  secret_password_lookup(
      schema(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SecretLookupDone> finish(static_cast<SecretLookupDone*>(data));
        GError* error = nullptr;
        gchar* value = secret_password_lookup_finish(result, &error);
        if (error != nullptr) {
          (*finish)(std::nullopt, failure_text("read the value", error));
          return;
        }
        // No error and no value means nothing is stored under the key. This is reported as an
        // empty optional with an empty error, not as a failure.
        if (value == nullptr) {
          (*finish)(std::nullopt, {});
          return;
        }
        // The value is copied into a std::string before libsecret's buffer is released with its
        // own free function.
        std::string text(value);
        secret_password_free(value);
        (*finish)(std::move(text), {});
      },
      call, "key", key.c_str(), nullptr);
}

void secret_set(const std::string& key, const std::string& value, SecretDone done) {
  auto* call = new SecretDone(std::move(done));
  // The label is what keyring tools display, for example "<product>: apiToken". The item itself is
  // found by the "key" attribute.
  std::string label = std::string(kIdentity.product_name) + ": " + key;
  secret_password_store(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SecretDone> finish(static_cast<SecretDone*>(data));
        GError* error = nullptr;
        if (!secret_password_store_finish(result, &error)) {
          (*finish)(failure_text("store the value", error));
          return;
        }
        (*finish)({});
      },
      call, "key", key.c_str(), nullptr);
}

void secret_delete(const std::string& key, SecretDone done) {
  auto* call = new SecretDone(std::move(done));
  secret_password_clear(
      schema(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SecretDone> finish(static_cast<SecretDone*>(data));
        GError* error = nullptr;
        // Only the error decides the outcome. The returned boolean, which says whether anything
        // was removed, is ignored.
        secret_password_clear_finish(result, &error);
        // Clearing a key that holds nothing is not a failure: the end state is the one asked for.
        if (error != nullptr) {
          (*finish)(failure_text("delete the value", error));
          return;
        }
        (*finish)({});
      },
      call, "key", key.c_str(), nullptr);
}

}  // namespace studio::shell

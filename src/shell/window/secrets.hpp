#pragma once

#include <functional>
#include <optional>
#include <string>

namespace studio::shell {

// Per-user protected storage (the desktop's Secret Service), one secret per key, under a schema
// named by the application identifier. Every call runs on the UI thread without blocking it and
// calls `done` there exactly once; `error` is empty on success.
using SecretLookupDone = std::function<void(std::optional<std::string> value, std::string error)>;
using SecretDone = std::function<void(std::string error)>;

void secret_get(const std::string& key, SecretLookupDone done);
void secret_set(const std::string& key, const std::string& value, SecretDone done);
void secret_delete(const std::string& key, SecretDone done);

}  // namespace studio::shell

/*
 * Holds one service's target behind a mutex: the constructor strips final slashes into the
 * built-in base, the setters change the shared target under the lock, current() hands out a copy,
 * and reset restores the built-in base without a CA file.
 */
#include "host/https_endpoint.hpp"

#include <utility>

namespace studio::host {

namespace {

std::string without_final_slashes(std::string base) {
  while (!base.empty() && base.back() == '/') {
    base.pop_back();
  }
  return base;
}

}  // namespace

// target_ may copy built_in_base_ because that member is declared, and so initialised, first.
HttpsEndpoint::HttpsEndpoint(std::string base)
    : built_in_base_(without_final_slashes(std::move(base))),
      target_{.base = built_in_base_, .ca_file = std::nullopt} {}

HttpsEndpoint::Target HttpsEndpoint::current() const {
  std::lock_guard lock(mutex_);
  return target_;
}

void HttpsEndpoint::set_base_for_testing(std::string base) {
  std::lock_guard lock(mutex_);
  target_.base = without_final_slashes(std::move(base));
}

void HttpsEndpoint::set_ca_file_for_testing(std::optional<std::filesystem::path> ca_file) {
  std::lock_guard lock(mutex_);
  target_.ca_file = std::move(ca_file);
}

void HttpsEndpoint::reset_for_testing() {
  std::lock_guard lock(mutex_);
  target_ = Target{.base = built_in_base_, .ca_file = std::nullopt};
}

}  // namespace studio::host

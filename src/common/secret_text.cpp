/*
 * Copies a text piece by piece, putting "***" where each match of the secret was.
 */
#include "common/secret_text.hpp"

namespace studio {

std::string mask_secret(std::string_view text, std::string_view secret) {
  if (secret.empty()) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t found = text.find(secret); found != std::string_view::npos;
       found = text.find(secret, at)) {
    out.append(text.substr(at, found - at));
    out += "***";
    // Resuming after the whole match means overlapping matches are masked once: secret "aa" in
    // "aaa" gives "***a".
    at = found + secret.size();
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace studio

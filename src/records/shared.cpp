/*
 * Decides whether a remote connection uses the private key: the auth method, trimmed of blanks,
 * must equal "ssh" in any letter case.
 */
#include "records/shared.hpp"

#include <algorithm>
#include <cctype>

namespace studio::records {

bool RemoteTessoranConnectionRequest::uses_private_key() const {
  if (!auth_method) {
    return false;
  }
  std::string_view word = *auth_method;
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!word.empty() && blank(word.front()))
    word.remove_prefix(1);
  while (!word.empty() && blank(word.back()))
    word.remove_suffix(1);
  // Only the input is lower-cased, because the literal already is; the size test keeps std::equal
  // within the three letters of "ssh".
  return word.size() == 3 && std::equal(word.begin(), word.end(), "ssh", [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace studio::records

#pragma once

#include <string>
#include <string_view>

namespace studio {

// Decodes bytes that arrive in chunks (a pipe, a channel) as UTF-8. A sequence cut by the end of a
// chunk is held back and completed by the next one, so a character split across two reads comes
// out whole; ill-formed bytes become U+FFFD and never stop the stream.
class Utf8StreamDecoder {
 public:
  // The text decoded from everything fed so far, minus a held-back incomplete tail.
  std::string feed(std::string_view bytes);

  // The held-back tail, replaced as ill-formed (the stream ended inside a sequence).
  std::string finish();

 private:
  std::string pending_;
};

}  // namespace studio

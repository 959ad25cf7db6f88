#include "common/utf8_stream.hpp"

#include "common/utf8.hpp"

namespace studio {

std::string Utf8StreamDecoder::feed(std::string_view bytes) {
  pending_.append(bytes);
  // A sequence is at most four bytes long, so only the last three can start a cut-off one.
  std::size_t keep_from = pending_.size();
  std::size_t first = pending_.size() > 3 ? pending_.size() - 3 : 0;
  for (std::size_t at = first; at < pending_.size(); ++at) {
    if (utf8_incomplete_tail(pending_, at)) {
      keep_from = at;
      break;
    }
  }
  std::string text = utf8_lossy(std::string_view(pending_).substr(0, keep_from));
  pending_.erase(0, keep_from);
  return text;
}

std::string Utf8StreamDecoder::finish() {
  std::string text = utf8_lossy(pending_);
  pending_.clear();
  return text;
}

}  // namespace studio

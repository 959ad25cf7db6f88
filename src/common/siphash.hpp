#pragma once

// SipHash, the keyed 64-bit hash of Aumasson and Bernstein, with the number of compression and
// finalisation rounds as parameters (SipHash-2-4 is the reference form; 1 and 3 the fast form).

#include <cstdint>
#include <string_view>

namespace studio {

struct SipHashKey {
  std::uint64_t k0 = 0;  // the key's first eight bytes, read little-endian
  std::uint64_t k1 = 0;  // its last eight bytes
};

// The 64-bit SipHash-c-d of `bytes` under `key`, with c compression rounds per 8-byte block and
// d finalisation rounds.
std::uint64_t siphash(std::string_view bytes, SipHashKey key, int compression_rounds,
                      int finalization_rounds);

}  // namespace studio

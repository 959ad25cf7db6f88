/*
 * Computes SipHash over a byte string. The key, mixed with fixed constants, seeds four 64-bit
 * state words. Each whole 8-byte little-endian block is folded in with the compression rounds,
 * then one last block with the tail and the length. Finalisation rounds then mix the words, which
 * are XORed into the result.
 */
#include "common/siphash.hpp"

#include <bit>

namespace studio {

namespace {

// The four state words; round() is the add-rotate-xor step that each compression and finalisation
// round repeats.
struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void rounds(int count) {
    for (int i = 0; i < count; ++i) {
      round();
    }
  }

  void compress(std::uint64_t block, int count) {
    v3 ^= block;
    rounds(count);
    v0 ^= block;
  }
};

// Bytes are read little-endian whatever this machine's byte order is.
std::uint64_t read_le(const unsigned char* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  }
  return value;
}

}  // namespace

std::uint64_t siphash(std::string_view bytes, SipHashKey key, int compression_rounds,
                      int finalization_rounds) {
  SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
             key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  // Rounds the size down to a multiple of 8. For 13 bytes, 8 go through the loop and 5 go into the
  // last block. An empty input still gets a last block, holding only the length 0.
  const std::size_t whole = size - size % 8;
  for (std::size_t at = 0; at < whole; at += 8) {
    s.compress(read_le(data + at, 8), compression_rounds);
  }
  // The last block holds the remaining bytes and, in its top byte, the length modulo 256.
  std::uint64_t last =
      read_le(data + whole, size - whole) | (static_cast<std::uint64_t>(size) << 56);
  s.compress(last, compression_rounds);
  // XORing 0xff into v2 marks the switch from compression to finalisation, as the SipHash
  // definition has it.
  s.v2 ^= 0xff;
  s.rounds(finalization_rounds);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace studio

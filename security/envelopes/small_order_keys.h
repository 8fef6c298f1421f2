#pragma once
// Ed25519 public keys that cannot be used: the encodings of the points of small order.
//
// OpenSSL accepts any 32 bytes that decode to a curve point as a public key, including the
// eight points whose order divides 8. Against such a key A, the verification equation
// [S]B = R + [h]A holds with S = 0 whenever R is the encoding of -[h]A, a point of the same
// small set, so signatures with S = 0 verify for many messages without any private key.
// One such entry in the key table would let anyone sign; verification refuses these keys.

#include <array>
#include <cstddef>
#include <span>

namespace vorlanta::envelopes {

inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSmallOrderKeyCount = 14;

using PublicKeyBytes = std::array<unsigned char, kPublicKeyBytes>;

// Every 32-byte text that OpenSSL decodes to a point of order 1, 2, 4 or 8 (see the
// derivation beside the list).
extern const std::array<PublicKeyBytes, kSmallOrderKeyCount> kSmallOrderKeys;

// True when key is one of kSmallOrderKeys. The bytes are public, so the comparison need
// not take constant time.
bool is_small_order_key(std::span<const unsigned char, kPublicKeyBytes> key) noexcept;

}  // namespace vorlanta::envelopes

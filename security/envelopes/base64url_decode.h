#pragma once
// Strict base64url decoding (RFC 4648, section 5), without padding.

#include <cstddef>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "support/wiped_buffer.h"

namespace vorlanta::envelopes {

// In this order: a text longer than twice limit answers invalid_size before any byte of it
// is looked at or anything is allocated; a character outside the alphabet, any "=", a
// length of 1 modulo 4, or non-zero unused low bits answer invalid_encoding; more decoded
// bytes than limit answer invalid_size. The empty text decodes to no bytes.
Result<std::vector<unsigned char>> decode_base64url(std::string_view text, std::size_t limit);

// The same decoding into bytes, which is emptied first and left empty on failure. A
// WipedBytes buffer is not filled before it is decoded into, and a large one is backed by
// huge pages: the form for payloads of many megabytes.
Status decode_base64url(std::string_view text, std::size_t limit, WipedBytes& bytes);

namespace detail {

// The first form without the vector blocks that x86-64 processors with AVX2 decode long
// texts in: what every other processor, Apple silicon among them, runs. Tests and the fuzz
// target compare the two on any machine.
Result<std::vector<unsigned char>> decode_base64url_portable(std::string_view text, std::size_t limit);

}  // namespace detail

}  // namespace vorlanta::envelopes

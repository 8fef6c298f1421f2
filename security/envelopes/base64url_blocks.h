#pragma once
// Bulk decoding of base64url text, 32 characters at a time, for the strict decoder: the
// long payloads of envelopes (up to 32 MiB of text) are where decoding time goes. Private
// to the envelopes library.

#include <cstddef>

namespace vorlanta::envelopes::detail {

// Decodes a prefix of the `length` characters at `in` (whole groups of four, nothing
// else) in blocks of 32 characters into 24 bytes each, and returns how many characters it
// took: a multiple of 32, possibly 0, that leaves at least 8 characters for the caller,
// because each block may write 4 bytes beyond its 24 (into room that the following groups
// fill). With out == nullptr it only checks the characters. Sets `invalid` when a
// character outside the alphabet was met; the bytes written are then meaningless. Takes
// nothing where the processor lacks the instructions it uses.
std::size_t decode_blocks(const char* in, std::size_t length, unsigned char* out, bool& invalid) noexcept;

}  // namespace vorlanta::envelopes::detail

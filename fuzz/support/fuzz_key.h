#pragma once
// The fuzz targets' signing key. Its private half is derived from a fixed label, so that the
// seeds that fuzz_seeds signs verify in every run of every target, and a kept regression input
// that got past verification keeps getting there. No table outside the fuzz targets holds its
// public half: whatever it signs is trusted by them alone.

#include <openssl/evp.h>

#include <string_view>

#include "envelopes/trusted_key_table.h"
#include "json/value.h"

namespace vorlanta::fuzzing {

inline constexpr std::string_view kFuzzKeyId = "fuzz-key";

// The key pair, made on first use. Aborts when OpenSSL cannot make it.
EVP_PKEY& fuzz_key();

// The key table of the fuzz targets: kFuzzKeyId with the fuzz key's public half, and two
// entries that no signature matches ("short-key", whose text decodes to too few bytes, and
// "zero-key", the all-zero key of small order), so that the key paths are reachable too.
const envelopes::TrustedKeyTable& fuzz_key_table();

// The envelope object over exactly these payload bytes, signed with the fuzz key.
json::Value sign_with_fuzz_key(std::string_view payload);

}  // namespace vorlanta::fuzzing

#pragma once
// Test fixtures made at run time: fresh Ed25519 keys, key tables, payloads and envelopes.
// Nothing secret is checked in.

#include <openssl/err.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "envelopes/envelope.h"
#include "envelopes/openssl_ptr.h"
#include "envelopes/trusted_key_table.h"

namespace vorlanta::envelopes::testing {

struct TestKey {
  EvpPkeyPtr key;
  std::string public_text;  // 43 characters of base64url
};

// A fresh key pair (fails the current test if OpenSSL cannot make one).
TestKey make_key();

std::span<const unsigned char> bytes_of(std::string_view text);
std::string base64url_of(std::string_view bytes);
std::string hex_to_bytes(std::string_view hex);

// The base64url text of key's signature over message.
std::string signature_text(EVP_PKEY& key, std::string_view message);

// The payload that the service accepts for envelope_type, with extra (text that starts
// with a comma, or empty) appended inside the object.
std::string valid_payload(std::string_view envelope_type, std::string_view extra = "");

// An envelope that owns its four texts.
struct OwnedEnvelope {
  std::string algorithm = "Ed25519";
  std::string keyId;
  std::string payload;
  std::string signature;
  Envelope view() const { return Envelope{algorithm, keyId, payload, signature}; }
};

// message signed by key, named key_id.
OwnedEnvelope sign_envelope_for_test(EVP_PKEY& key, std::string_view key_id, std::string_view message);

// A table text {"<id>":"<key text>"}.
std::string table_text(std::string_view key_id, std::string_view key_text);

inline bool openssl_error_queue_empty() { return ERR_peek_error() == 0; }

}  // namespace vorlanta::envelopes::testing

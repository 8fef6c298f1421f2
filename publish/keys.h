#pragma once
// Ed25519 keys for the publisher: generation, the private key file (PKCS#8 PEM,
// unencrypted, mode 0600) and the public key as the trusted key table writes it.
// No function here prints or returns private key material.

#include <optional>
#include <string>
#include <string_view>

#include "envelopes/openssl_ptr.h"
#include "publish/expected.h"
#include "publish/file_io.h"

namespace vorlanta::publish {

using envelopes::EvpPkeyPtr;

// A fresh Ed25519 key pair from OpenSSL's random generator.
Expected<EvpPkeyPtr> generate_key();

// The raw 32-byte public key as 43 characters of unpadded base64url.
Expected<std::string> public_key_text(EVP_PKEY& key);

// Writes the private key to path as PKCS#8 PEM with mode 0600 (see write_file for
// overwrite). The PEM text only ever lives in buffers that are wiped.
Checked write_private_key(EVP_PKEY& key, const std::string& path, Overwrite overwrite);

// Reads an unencrypted PEM private key and accepts it only if it is an Ed25519 key. The
// file's text is wiped from memory once read.
Expected<EvpPkeyPtr> read_private_key(const std::string& path);

// A key id must be a non-empty UTF-8 text without control characters, so that it can
// stand in the key table, in an envelope and on a terminal. nullopt when id is fine, else
// what is wrong with it.
std::optional<std::string> key_id_problem(std::string_view id);

}  // namespace vorlanta::publish

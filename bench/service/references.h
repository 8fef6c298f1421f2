#pragma once
// The references that the service's figures are measured against. Each runs on the same
// data as its figure, in the same run, so that a ratio holds on a busy machine.

#include <span>
#include <string>
#include <string_view>

namespace vorlanta::bench {

// Verifications per wall-clock second that `openssl speed -elapsed -seconds N ed25519`
// reports (it verifies a short message with a key and context made once).
double openssl_speed_ed25519_verifies(int seconds);

struct Timed {
  double wall_seconds = 0;
  double user_seconds = 0;    // processor time in the program
  double system_seconds = 0;  // processor time in the kernel on its behalf
};

// `openssl dgst -sha256 FILE`, start to exit.
Timed openssl_dgst(const std::string& file);

// Wall time of `cat FILE` into a pipe whose reader takes everything (start to end of input).
double cat_through_pipe_seconds(const std::string& file);

// Wall time of `wc -c` reading line through a pipe: from the first byte written to wc's exit.
double wc_line_seconds(std::string_view line);

// Time of one EVP_DigestVerify call over message, with the key and context made beforehand.
// Throws when the signature does not verify.
double ed25519_one_call_seconds(std::span<const unsigned char> public_key, std::span<const unsigned char> message,
                                std::span<const unsigned char> signature);

}  // namespace vorlanta::bench

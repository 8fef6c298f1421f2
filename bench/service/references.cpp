/*
 * Times other programs and one direct OpenSSL call, to give the figures that the service is
 * compared with. The process-based references start a child, move data through its pipes where
 * needed, and throw unless it exits with status 0, so a failed run yields no number. What falls
 * inside the clock differs from one reference to the next, and the order of clock reads, pipe work
 * and wait decides it.
 */
#include "references.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "child_process.h"
#include "clock.h"
#include "line_io.h"

namespace vorlanta::bench {

namespace {

// Collects input until its end. An interrupted read is tried again; any other error returns what
// has arrived so far, and the callers judge the run by the child's exit status.
std::string read_everything(int fd) {
  std::string text;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

}  // namespace

double openssl_speed_ed25519_verifies(int seconds) {
  ChildProcess speed({"openssl", "speed", "-elapsed", "-seconds", std::to_string(seconds), "ed25519"}, Stream::null,
                     Stream::pipe);
  // The output is read to its end before the wait, because a child blocked on a full pipe would
  // never exit.
  const std::string output = read_everything(speed.output());
  if (!speed.wait().exited_zero) throw std::runtime_error("openssl speed failed");
  // " 253 bits EdDSA (Ed25519)   0.0000s   0.0001s  23446.2   8100.0": the last number.
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(Ed25519)") == std::string::npos) continue;
    // Searching from the end of the line picks the verify rate, 8100.0 in the sample above,
    // whatever the number of columns before it.
    const std::size_t last = line.find_last_of(" \t");
    if (last == std::string::npos) break;
    return std::strtod(line.c_str() + last + 1, nullptr);
  }
  throw std::runtime_error("no Ed25519 line in the output of openssl speed");
}

Timed openssl_dgst(const std::string& file) {
  const Clock::time_point start = Clock::now();
  ChildProcess dgst({"openssl", "dgst", "-sha256", file}, Stream::null, Stream::null);
  const ChildProcess::Ended ended = dgst.wait();
  // Taken straight after the wait, so the time includes starting the program and its exit.
  const double elapsed = seconds_since(start);
  if (!ended.exited_zero) throw std::runtime_error("openssl dgst failed");
  return Timed{elapsed, ended.user_seconds, ended.system_seconds};
}

double cat_through_pipe_seconds(const std::string& file) {
  const Clock::time_point start = Clock::now();
  ChildProcess cat({"cat", file}, Stream::null, Stream::pipe);
  LineInput reader(cat.output(), 1 << 20);
  reader.drain();
  // Taken at the end of input and before the wait, so the exit of cat is not counted.
  const double elapsed = seconds_since(start);
  if (!cat.wait().exited_zero) throw std::runtime_error("cat failed");
  return elapsed;
}

double wc_line_seconds(std::string_view line) {
  ChildProcess wc({"wc", "-c"}, Stream::pipe, Stream::pipe);
  // The clock starts once the child exists, which leaves the cost of creating it out.
  const Clock::time_point start = Clock::now();
  write_all(wc.input(), line);
  // wc prints its count only at end of input, so without this close the read below would wait
  // forever. It is also why the whole line can be written before anything is read.
  wc.close_input();
  const std::string count = read_everything(wc.output());
  const bool ok = wc.wait().exited_zero;
  const double elapsed = seconds_since(start);
  // The count must equal the line's length, which proves that every byte went through the pipe.
  if (!ok || std::strtoull(count.c_str(), nullptr, 10) != line.size()) throw std::runtime_error("wc -c failed");
  return elapsed;
}

double ed25519_one_call_seconds(std::span<const unsigned char> public_key, std::span<const unsigned char> message,
                                std::span<const unsigned char> signature) {
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()), EVP_PKEY_free);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The digest argument is null because Ed25519 does its own hashing and OpenSSL accepts no
  // separate digest for it.
  if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    throw std::runtime_error("cannot set up an Ed25519 verification");
  }
  const Clock::time_point start = Clock::now();
  const int verified =
      EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size());
  const double elapsed = seconds_since(start);
  // OpenSSL returns 1 only for a valid signature; 0 and negative values both count as failure
  // here.
  if (verified != 1) throw std::runtime_error("the reference verification failed");
  return elapsed;
}

}  // namespace vorlanta::bench

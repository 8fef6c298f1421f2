// Strict base64url decoding (envelope payloads, up to 16 MiB) and encoding (content ranges,
// up to 16 MiB per response).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "envelopes/base64url_decode.h"
#include "json/base64url_encode.h"
#include "support/wiped_buffer.h"

namespace {

std::vector<unsigned char> random_bytes(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  std::uint64_t state = 88172645463325252u;
  for (unsigned char& b : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    b = static_cast<unsigned char>(state);
  }
  return bytes;
}

std::string encoded(const std::vector<unsigned char>& bytes) {
  std::string text(vorlanta::json::base64url_encoded_length(bytes.size()), '\0');
  vorlanta::json::base64url_encode(bytes, text.data());
  return text;
}

// The payload's WipedBytes is kept across iterations, as a warm buffer: this measures the
// decoding, not first-touch page faults.
void BM_DecodeBase64UrlStrict(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::string text = encoded(random_bytes(size));
  vorlanta::WipedBytes out;
  for (auto _ : state) {
    const vorlanta::Status status = vorlanta::envelopes::decode_base64url(text, size, out);
    if (!status) state.SkipWithError("refused");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DecodeBase64UrlStrict)->Arg(1024)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

// A text over the limit is still checked whole before it is refused as too large.
void BM_DecodeBase64UrlOversized(benchmark::State& state) {
  const std::string text = encoded(random_bytes(18 << 20));
  vorlanta::WipedBytes out;
  for (auto _ : state) {
    const vorlanta::Status status = vorlanta::envelopes::decode_base64url(text, 16 << 20, out);
    if (status) state.SkipWithError("accepted");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DecodeBase64UrlOversized)->Unit(benchmark::kMillisecond);

void BM_EncodeBase64Url(benchmark::State& state) {
  const std::vector<unsigned char> bytes = random_bytes(static_cast<std::size_t>(state.range(0)));
  std::string out(vorlanta::json::base64url_encoded_length(bytes.size()), '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(vorlanta::json::base64url_encode(bytes, out.data()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_EncodeBase64Url)->Arg(1024)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

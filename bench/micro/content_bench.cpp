// The per-read work of a content read that is served from the cache: the entry's digest
// and the lookup of the entry in a large manifest; and SHA-256 of stored bytes.

#include <benchmark/benchmark.h>

#include <vector>

#include "content/manifest.h"
#include "content/sha256_hex.h"
#include "manifest_data.h"

namespace {

void BM_EntryDigest(benchmark::State& state) {
  const vorlanta::json::Value entry = vorlanta::bench::manifest_entry(12345);
  for (auto _ : state) {
    auto digest = vorlanta::content::entry_digest(entry);
    if (!digest) state.SkipWithError("no digest");
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(BM_EntryDigest);

void BM_FindLastEntryOfLargeManifest(benchmark::State& state) {
  const vorlanta::json::Value manifest = vorlanta::bench::large_manifest(20'000);
  for (auto _ : state) {
    auto entry = vorlanta::content::find_file_entry(manifest, "questions/q-019999.json");
    if (!entry) state.SkipWithError("not found");
    benchmark::DoNotOptimize(entry);
  }
}
BENCHMARK(BM_FindLastEntryOfLargeManifest)->Unit(benchmark::kMicrosecond);

void BM_Sha256Hex(benchmark::State& state) {
  const std::vector<unsigned char> bytes(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) benchmark::DoNotOptimize(vorlanta::content::sha256_hex(bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_Sha256Hex)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

// The JSON reader and writer on the large inputs that the service meets: a request line
// that is one long string, a payload of many small objects, a large manifest, and a
// read-content response whose "data" is a 16 MiB range. Results are written whole into a
// buffer, and streamed through a 64 KiB chunk as the service sends its responses. And the
// value's own copies and builders, on a large manifest.

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "manifest_data.h"
#include "payloads.h"
#include "support/wiped_buffer.h"

namespace {

namespace json = vorlanta::json;

std::string long_string_line() {
  const std::string payload = vorlanta::bench::release_payload_with_long_string("vorlanta-games", 16 << 20);
  // A 22 MiB line: the payload text stands in for its base64url form, of the same size.
  std::string text(payload.size() * 4 / 3, 'A');
  return R"({"id":1,"operation":"verify","payload":{"envelope":{"algorithm":"Ed25519","keyId":"k","payload":")" +
         text + R"(","signature":"s"},"type":"release"}})";
}

// Read in place, as the service reads request lines and verified payloads; the text is put
// back before each round, outside the clock, since escapes are decoded over it.
void parse_each_iteration(benchmark::State& state, const std::string& text) {
  std::string work = text;
  for (auto _ : state) {
    state.PauseTiming();
    work.assign(text);
    state.ResumeTiming();
    std::optional<json::Value> value = json::parse_in_place(work);
    if (!value) state.SkipWithError("refused");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void write_each_iteration(benchmark::State& state, const json::Value& value) {
  vorlanta::WipedChars out;
  for (auto _ : state) {
    vorlanta::wipe_and_clear(out);
    json::write(value, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}

// Takes each chunk and drops it: what streaming costs without the pipe.
class DroppingSink final : public json::ChunkSink {
 public:
  bool take(std::string_view chunk) override {
    benchmark::DoNotOptimize(chunk.data());
    return true;
  }
};

// As the service streams a result: the writer prepared (its stack sized to the nesting),
// then the value through one 64 KiB chunk, kept from one round to the next.
void stream_each_iteration(benchmark::State& state, const json::Value& value) {
  std::vector<char> chunk(64 << 10);
  DroppingSink sink;
  std::size_t written = 0;
  for (auto _ : state) {
    json::ChunkedWriter writer(chunk, sink);
    writer.prepare(value);
    writer.write_value(value);
    if (!writer.finish()) state.SkipWithError("refused");
    written = writer.written();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(written));
}

void BM_ParseLongStringLine(benchmark::State& state) { parse_each_iteration(state, long_string_line()); }
BENCHMARK(BM_ParseLongStringLine)->Unit(benchmark::kMillisecond);

void BM_WriteLongString(benchmark::State& state) {
  write_each_iteration(state, json::Value(std::string(16 << 20, 'A')));
}
BENCHMARK(BM_WriteLongString)->Unit(benchmark::kMillisecond);

void BM_StreamLongString(benchmark::State& state) {
  stream_each_iteration(state, json::Value(std::string(16 << 20, 'A')));
}
BENCHMARK(BM_StreamLongString)->Unit(benchmark::kMillisecond);

void BM_ParseSmallObjects(benchmark::State& state) {
  parse_each_iteration(state, vorlanta::bench::release_payload_with_small_objects("vorlanta-games", 16 << 20));
}
BENCHMARK(BM_ParseSmallObjects)->Unit(benchmark::kMillisecond);

void BM_WriteSmallObjects(benchmark::State& state) {
  write_each_iteration(
      state, *json::parse(vorlanta::bench::release_payload_with_small_objects("vorlanta-games", 16 << 20)));
}
BENCHMARK(BM_WriteSmallObjects)->Unit(benchmark::kMillisecond);

void BM_StreamSmallObjects(benchmark::State& state) {
  stream_each_iteration(
      state, *json::parse(vorlanta::bench::release_payload_with_small_objects("vorlanta-games", 16 << 20)));
}
BENCHMARK(BM_StreamSmallObjects)->Unit(benchmark::kMillisecond);

void BM_ParseManifest(benchmark::State& state) {
  parse_each_iteration(state, json::to_string(vorlanta::bench::large_manifest(20'000)));
}
BENCHMARK(BM_ParseManifest)->Unit(benchmark::kMillisecond);

void BM_WriteManifest(benchmark::State& state) { write_each_iteration(state, vorlanta::bench::large_manifest(20'000)); }
BENCHMARK(BM_WriteManifest)->Unit(benchmark::kMillisecond);

// A read-content result: the range is encoded straight into the output.
json::Value content_range_result(const std::vector<unsigned char>& bytes) {
  json::Object result;
  result.set("contentType", json::Value("application/octet-stream"));
  result.set("data", json::Value(json::Base64UrlBytes{bytes}));
  result.set("size", json::Value(std::uint64_t{512} << 20));
  return json::Value(std::move(result));
}

void BM_WriteContentRange(benchmark::State& state) {
  const std::vector<unsigned char> bytes(16 << 20, 0x5a);
  write_each_iteration(state, content_range_result(bytes));
}
BENCHMARK(BM_WriteContentRange)->Unit(benchmark::kMillisecond);

void BM_StreamContentRange(benchmark::State& state) {
  const std::vector<unsigned char> bytes(16 << 20, 0x5a);
  stream_each_iteration(state, content_range_result(bytes));
}
BENCHMARK(BM_StreamContentRange)->Unit(benchmark::kMillisecond);

// An array of 100,000 doubles from random bits (finite ones only): the number conversions
// themselves, both ways.
json::Value random_doubles() {
  std::mt19937_64 rng(7);
  json::Array numbers;
  while (numbers.size() < 100'000) {
    const double d = std::bit_cast<double>(rng());
    if (std::isfinite(d)) numbers.push_back(json::Value(d));
  }
  return json::Value(std::move(numbers));
}

void BM_ParseDoubles(benchmark::State& state) { parse_each_iteration(state, json::to_string(random_doubles())); }
BENCHMARK(BM_ParseDoubles)->Unit(benchmark::kMillisecond);

void BM_WriteDoubles(benchmark::State& state) { write_each_iteration(state, random_doubles()); }
BENCHMARK(BM_WriteDoubles)->Unit(benchmark::kMillisecond);

// A parsed manifest copied whole, as mutable access to a parsed root copies it: every string
// and container of the copy gathered into a block of its own.
void BM_CopyParsedManifest(benchmark::State& state) {
  const std::optional<json::Value> parsed = json::parse(json::to_string(vorlanta::bench::large_manifest(20'000)));
  for (auto _ : state) {
    json::Value copy(*parsed);
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations() * 20'000);
}
BENCHMARK(BM_CopyParsedManifest)->Unit(benchmark::kMillisecond);

// A manifest built entry by entry with set and push_back, as the publisher builds one and
// handlers build their results.
void BM_BuildManifest(benchmark::State& state) {
  for (auto _ : state) {
    json::Value manifest = vorlanta::bench::large_manifest(20'000);
    benchmark::DoNotOptimize(manifest);
  }
  state.SetItemsProcessed(state.iterations() * 20'000);
}
BENCHMARK(BM_BuildManifest)->Unit(benchmark::kMillisecond);

}  // namespace

// fuzz_seeds <target> <directory>: writes seeds signed with the fuzz key into directory, for
// the targets that get past signature verification only with a valid signature: request_line
// (verify and read-content requests over the sample package), envelope (signed envelopes and
// payloads) and manifest (the sample manifest). Other targets get nothing. The key and the
// package are fixed, so the seeds are the same on every run; scripts/fuzz writes them into
// the scratch corpus, never into the checked-in one.

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/build_config.h"
#include "json/value.h"
#include "json/writer.h"
#include "support/fuzz_key.h"
#include "support/sample_package.h"

namespace {

using namespace vorlanta;
using fuzzing::kSampleLogicalPaths;

struct Seed {
  std::string name;
  std::string bytes;
};

std::string quoted(std::string_view text) { return json::to_string(json::Value(text)); }

std::string release_payload(std::string_view extra = "") {
  return R"({"audience":"vorlanta-desktop-release","issuer":)" + quoted(config::issuer) +
         R"(,"type":"release","version":1)" + std::string(extra) + "}";
}

std::string signed_text(std::string_view payload) { return json::to_string(fuzzing::sign_with_fuzz_key(payload)); }

// The array form of an envelope: its four fields in order.
std::string as_array(const json::Value& envelope) {
  const json::Object& object = *envelope.as_object();
  return "[" + json::to_string(*object.find("algorithm")) + "," + json::to_string(*object.find("keyId")) + "," +
         json::to_string(*object.find("payload")) + "," + json::to_string(*object.find("signature")) + "]";
}

std::string request(int id, std::string_view operation, std::string_view payload) {
  return R"({"id":)" + std::to_string(id) + R"(,"operation":")" + std::string(operation) + R"(","payload":)" +
         std::string(payload) + "}\n";
}

std::string read_request(int id, std::string_view manifest, std::string_view logical_path, std::string_view range) {
  return request(id, "read-content",
                 R"({"logicalPath":)" + quoted(logical_path) + R"(,"manifest":)" + std::string(manifest) +
                     std::string(range) + "}");
}

std::vector<Seed> request_line_seeds() {
  const std::string manifest = signed_text(fuzzing::sample_manifest_text());
  const json::Value release = fuzzing::sign_with_fuzz_key(release_payload(R"(,"notes":"x","size":12)"));
  std::vector<Seed> seeds = {
      {"verify-release", request(1, "verify", R"({"envelope":)" + json::to_string(release) + R"(,"type":"release"})")},
      {"verify-release-array", request(2, "verify", R"({"envelope":)" + as_array(release) + R"(,"type":"release"})")},
      {"verify-package", request(3, "verify", R"({"envelope":)" + manifest + R"(,"type":"package"})")},
      {"verify-wrong-type", request(4, "verify", R"({"envelope":)" + manifest + R"(,"type":"release"})")},
      {"read-range", read_request(5, manifest, kSampleLogicalPaths[0], R"(,"length":10,"start":3)")},
      {"read-past-end", read_request(6, manifest, kSampleLogicalPaths[0], R"(,"start":1000)")},
      {"read-cached", read_request(7, manifest, kSampleLogicalPaths[1], "") +
                          read_request(8, manifest, kSampleLogicalPaths[1], R"(,"length":4,"start":1)") +
                          read_request(9, manifest, kSampleLogicalPaths[0], "")},
  };
  for (std::size_t i = 0; i < std::size(kSampleLogicalPaths); ++i) {
    seeds.push_back({"read-" + std::to_string(i), read_request(10 + static_cast<int>(i), manifest,
                                                               kSampleLogicalPaths[i], "")});
  }
  return seeds;
}

std::vector<Seed> envelope_seeds() {
  const std::string release = release_payload(R"(,"minimumVersion":"1.2.0","url":"https://example.invalid/u")");
  // The first byte picks the mode (even: the rest is an envelope; odd: the rest is a payload
  // that the target signs) and the type asked for (bits 1-2: release, package, ...).
  return {
      {"envelope-release", std::string(1, '\x00') + signed_text(release)},
      {"envelope-release-array", std::string(1, '\x00') + as_array(fuzzing::sign_with_fuzz_key(release))},
      {"envelope-package", std::string(1, '\x02') + signed_text(fuzzing::sample_manifest_text())},
      {"payload-release", std::string(1, '\x01') + release},
      {"payload-package", std::string(1, '\x03') + fuzzing::sample_manifest_text()},
  };
}

std::vector<Seed> manifest_seeds() { return {{"sample-manifest", fuzzing::sample_manifest_text()}}; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds <target> <directory>\n");
    return 2;
  }
  const std::string_view target = argv[1];
  std::vector<Seed> seeds;
  if (target == "request_line") seeds = request_line_seeds();
  if (target == "envelope") seeds = envelope_seeds();
  if (target == "manifest") seeds = manifest_seeds();
  for (const Seed& seed : seeds) {
    const std::string path = std::string(argv[2]) + "/signed-" + seed.name;
    std::ofstream out(path, std::ios::binary);
    out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

// vorlanta-service-bench: whole-process benchmarks of vorlanta-security, each figure set
// against a reference measured in the same run on the same data. scripts/bench builds the
// service, makes the keys and data and runs this program; see docs/performance.md.
//
//   vorlanta-service-bench payloads --issuer NAME --out DIR
//   vorlanta-service-bench run --service PATH --keys FILE --data DIR --content-root DIR
//                          --stored-file PATH --repeat N --results FILE
//   vorlanta-service-bench memory --service PATH --data DIR --content-root DIR --results FILE
//
// `payloads` writes the payload files to sign (small.json, large.json, objects.json);
// `run` expects their envelopes (small-envelope.json, large-envelope.json,
// objects-envelope.json), the package manifest (manifest.json, whose one file has the
// logical path big.bin) and the manifest of a package with one 16 MiB file
// (range-manifest.json, logical path range.bin) in DIR. `run` takes the timed figures and
// then the memory figures; `memory` takes only the memory figures and needs the envelopes
// and range-manifest.json.
//
// Linux only: the service's memory and processor time are read from /proc/<pid>/.

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "envelopes/base64url_decode.h"
#include "envelopes/envelope.h"
#include "json/reader.h"
#include "memory_lines.h"
#include "payloads.h"
#include "references.h"
#include "report.h"
#include "service_runs.h"

namespace vb = vorlanta::bench;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

std::map<std::string, std::string> parse_options(int argc, char** argv, int first) {
  std::map<std::string, std::string> options;
  for (int i = first; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  return options;
}

std::string required(const std::map<std::string, std::string>& options, const std::string& name) {
  const auto it = options.find(name);
  if (it == options.end()) throw std::runtime_error("missing option " + name);
  return it->second;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// An envelope file without its final line feed: the JSON text to put into a request.
std::string envelope_text(const std::string& path) {
  std::string text = read_file(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::vector<unsigned char> decoded(std::string_view text) {
  auto bytes = vorlanta::envelopes::decode_base64url(text, SIZE_MAX / 4);
  if (!bytes) throw std::runtime_error("not base64url");
  return *bytes;
}

// The reference for a large verification: OpenSSL verifying the envelope's own payload.
struct SignedBytes {
  std::vector<unsigned char> payload;
  std::vector<unsigned char> signature;
};

SignedBytes signed_bytes(const std::string& envelope) {
  const std::optional<vorlanta::json::Value> value = vorlanta::json::parse(envelope);
  const std::optional<vorlanta::envelopes::Envelope> parsed =
      value ? vorlanta::envelopes::parse_envelope(*value) : std::nullopt;
  if (!parsed) throw std::runtime_error("not an envelope");
  return SignedBytes{decoded(parsed->payload), decoded(parsed->signature)};
}

struct TrustedKey {
  std::string id;
  std::vector<unsigned char> public_key;
};

TrustedKey first_trusted_key(const std::string& table_path) {
  const std::optional<vorlanta::json::Value> table = vorlanta::json::parse(read_file(table_path));
  const vorlanta::json::Object* object = table ? table->as_object() : nullptr;
  if (object == nullptr || object->empty() || object->begin()->value.as_string() == nullptr) {
    throw std::runtime_error("the key table holds no key");
  }
  return TrustedKey{std::string(std::string_view(object->begin()->name)), decoded(*object->begin()->value.as_string())};
}

std::uint64_t file_size(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path);
  return static_cast<std::uint64_t>(status.st_size);
}

int make_payloads(const std::map<std::string, std::string>& options) {
  const std::string issuer = required(options, "--issuer");
  const std::string dir = required(options, "--out");
  write_file(dir + "/small.json", vb::release_payload_with_long_string(issuer, 1024));
  write_file(dir + "/large.json", vb::release_payload_with_long_string(issuer, vb::kMaxPayloadBytes));
  write_file(dir + "/objects.json", vb::release_payload_with_small_objects(issuer, vb::kMaxPayloadBytes));
  return 0;
}

// Memory per request: for each shape of line, a fresh service answers one small request,
// then the line. Per shape, two figures: the peak resident memory against the line's
// length (goal: at most 10 x the line + 64 MiB), and what stays resident once the service
// waits for its next line, against what was resident before the line (goal: at most
// 16 MiB more). Taken once per run: unlike times, they do not move with the machine's load.
std::vector<vb::Figure> memory_figures(const std::string& service, const std::string& data,
                                       const std::string& content_root) {
  const std::string small = envelope_text(data + "/small-envelope.json");
  struct Line {
    std::string key;
    std::string title;
    std::string expected;
    std::function<std::string(std::string& note)> make;
  };
  std::vector<Line> lines;
  for (const vb::MemoryShape shape : vb::kMemoryShapes) {
    lines.push_back(Line{std::string(vb::memory_shape_key(shape)), std::string(vb::memory_shape_title(shape)),
                         std::string(vb::kShapeAnswer), [shape](std::string& note) {
                           std::size_t count = 0;
                           std::string text = vb::memory_shape_line(shape, &count);
                           note = std::to_string(count) + " items";
                           return text;
                         }});
  }
  const std::string verified = "{\"id\":1,\"ok\":true,\"result\":{";
  lines.push_back(Line{"verify_16mib", "verify 16 MiB (a long string)", verified, [&](std::string&) {
                         return vb::verify_request(1, envelope_text(data + "/large-envelope.json"));
                       }});
  lines.push_back(Line{"verify_16mib_objects", "verify 16 MiB (small objects)", verified, [&](std::string&) {
                         return vb::verify_request(1, envelope_text(data + "/objects-envelope.json"));
                       }});

  std::vector<vb::Figure> figures;
  std::printf("\nmemory per request line: a fresh service per line, after one small request (/proc/<pid>/status)\n");
  for (const Line& line : lines) {
    std::string note;
    const std::string text = line.make(note);
    const vb::LineMemory memory = vb::line_memory(service, small, text);
    if (memory.answer.rfind(line.expected, 0) != 0) {
      std::string answer = memory.answer.substr(0, 80);
      while (!answer.empty() && answer.back() == '\n') answer.pop_back();
      note += (note.empty() ? "" : "; ") + std::string("unexpected answer: ") + answer;
    }
    const double line_mib = static_cast<double>(text.size()) / kMiB;
    vb::Figure peak{"memory_peak_" + line.key + "_mib", "peak, " + line.title, "MiB", {},
                    "length of the line", {}};
    peak.samples.push_back(static_cast<double>(memory.peak_kib) / 1024);
    peak.reference_samples.push_back(line_mib);
    peak.goal_factor = 10;
    peak.goal_offset = 64;
    peak.note = note;
    vb::Figure kept{"memory_kept_" + line.key + "_mib", "kept, " + line.title, "MiB", {},
                    "resident before the line", {}};
    kept.samples.push_back(static_cast<double>(memory.after_kib - memory.before_kib) / 1024);
    kept.reference_samples.push_back(static_cast<double>(memory.before_kib) / 1024);
    kept.goal_factor = 0;
    kept.goal_offset = 16;
    kept.ratio_shown = false;
    vb::print_figure(peak);
    vb::print_figure(kept);
    figures.push_back(std::move(peak));
    figures.push_back(std::move(kept));
  }

  // A range served from the cache needs no memory of its own size: it is encoded from the
  // cached bytes into the response's fixed chunk as it is written.
  const vb::LineMemory range = vb::warm_range_memory(service, content_root,
                                                     envelope_text(data + "/range-manifest.json"), "range.bin");
  vb::Figure warm{"memory_warm_range_mib", "warm 16 MiB range: peak above resident before", "MiB", {},
                  "resident before (the cached file included)", {}};
  warm.samples.push_back(static_cast<double>(range.peak_kib - range.before_kib) / 1024);
  warm.reference_samples.push_back(static_cast<double>(range.before_kib) / 1024);
  warm.goal_factor = 0;
  warm.goal_offset = 1;
  warm.ratio_shown = false;
  if (range.answer.rfind("{\"id\":2,\"ok\":true,\"result\":", 0) != 0) {
    warm.note = "unexpected answer: " + range.answer.substr(0, 80);
  }
  vb::print_figure(warm);
  figures.push_back(std::move(warm));
  return figures;
}

bool all_goals_met(const std::vector<vb::Figure>& figures) {
  bool all_met = true;
  for (const vb::Figure& figure : figures) all_met = all_met && (figure.informational || figure.met());
  return all_met;
}

int memory_only(const std::map<std::string, std::string>& options) {
  const std::string results = required(options, "--results");
  const std::vector<vb::Figure> figures = memory_figures(required(options, "--service"), required(options, "--data"),
                                                         required(options, "--content-root"));
  vb::write_results(results, figures, "one fresh service per line; peak = VmHWM, kept = VmRSS after - before");
  std::printf("%s\nresults written to %s\n", all_goals_met(figures) ? "every goal met" : "some goals missed",
              results.c_str());
  return 0;
}

int run(const std::map<std::string, std::string>& options) {
  const std::string service = required(options, "--service");
  const std::string data = required(options, "--data");
  const std::string content_root = required(options, "--content-root");
  const std::string stored_file = required(options, "--stored-file");
  const std::string results = required(options, "--results");
  const int repeat = std::stoi(required(options, "--repeat"));
  const int verify_count = options.count("--verify-count") ? std::stoi(options.at("--verify-count")) : 10000;

  const TrustedKey key = first_trusted_key(required(options, "--keys"));
  const std::string small = envelope_text(data + "/small-envelope.json");
  const std::string large = envelope_text(data + "/large-envelope.json");
  const std::string objects = envelope_text(data + "/objects-envelope.json");
  const std::string manifest = envelope_text(data + "/manifest.json");
  const std::string large_line = vb::verify_request(1, large);
  const std::string objects_line = vb::verify_request(1, objects);
  const std::string oversized_line = vb::oversized_payload_line(key.id);
  const SignedBytes large_signed = signed_bytes(large);
  const SignedBytes objects_signed = signed_bytes(objects);
  const std::uint64_t stored_size = file_size(stored_file);

  // Each figure is the median of its samples, one per round; its reference is measured in
  // the same round, just before it, on the same data.
  const auto make_figure = [](std::string name, std::string title, std::string unit, std::string reference_title,
                              double goal_factor, bool at_most = true) {
    vb::Figure f{std::move(name), std::move(title), std::move(unit), {}, std::move(reference_title), {}};
    f.goal_factor = goal_factor;
    f.at_most = at_most;
    return f;
  };
  const std::string one_call = "EVP_DigestVerify of the 16 MiB, one call";
  vb::Figure verifies = make_figure("verify_small_per_second", "verify 1 KiB, pipelined", "req/s",
                               "openssl speed -elapsed ed25519, verify/s", 0.85, false);
  vb::Figure first_read = make_figure("read_content_first_range_ms", "read-content, first 16 MiB of 512", "ms",
                                 "openssl dgst -sha256 of the file", 1.5);
  vb::Figure cached = make_figure("read_content_other_ranges_ms", "read-content, 31 more ranges", "ms",
                             "cat of the file through a pipe", 2);
  vb::Figure memory = make_figure("read_content_peak_rss_mib", "peak resident memory, 512 MiB run", "MiB",
                             "size of the file", 1);
  memory.goal_offset = 96;
  vb::Figure large_first = make_figure("verify_16mib_first_ms", "verify 16 MiB, first in process", "ms", one_call, 2.5);
  vb::Figure large_again = make_figure("verify_16mib_repeated_ms", "verify 16 MiB, repeated", "ms", one_call, 2);
  vb::Figure error_first = make_figure("line_24mib_error_first_ms", "24 MiB line -> error, first", "ms",
                                  "wc -c of the line through a pipe", 3);
  vb::Figure error_again = make_figure("line_24mib_error_repeated_ms", "24 MiB line -> error, repeated", "ms",
                                  "wc -c of the line through a pipe", 3);
  vb::Figure objects_first = make_figure("verify_16mib_objects_first_ms", "verify 16 MiB of small objects, first",
                                    "ms", one_call, 3);
  objects_first.informational = true;
  vb::Figure objects_again = make_figure("verify_16mib_objects_repeated_ms", "verify 16 MiB of small objects, rep.",
                                    "ms", one_call, 3);
  objects_again.informational = true;
  // Where the time of the first range goes, against where the time of openssl dgst goes.
  vb::Figure first_user = make_figure("read_content_first_range_user_ms", "first range: service user CPU", "ms",
                                      "openssl dgst user CPU", 1);
  first_user.informational = true;
  vb::Figure first_system = make_figure("read_content_first_range_system_ms", "first range: service kernel CPU", "ms",
                                        "openssl dgst kernel CPU", 1);
  first_system.informational = true;

  // The one-call reference is short; the median of three calls steadies it.
  const auto one_call_ms = [&key](const SignedBytes& signed_bytes) {
    std::vector<double> calls;
    for (int i = 0; i < 3; ++i) {
      calls.push_back(1000 * vb::ed25519_one_call_seconds(key.public_key, signed_bytes.payload, signed_bytes.signature));
    }
    return vb::median(calls);
  };
  // Each large line is sent this many times to one service: once into fresh buffers, then
  // into the buffers it keeps.
  constexpr int kLineTimes = 4;
  const auto median_of_rest = [](const std::vector<double>& seconds) {
    return 1000 * vb::median(std::vector<double>(seconds.begin() + 1, seconds.end()));
  };
  const std::string verified_prefix = "{\"id\":1,\"ok\":true,\"result\":{";
  const std::string refused_prefix = "{\"error\":{\"code\":\"invalid_size\"},\"id\":1,\"ok\":false}\n";

  // Warm the page cache with the file before any timed read of it.
  vb::cat_through_pipe_seconds(stored_file);

  for (int round = 1; round <= repeat; ++round) {
    std::fprintf(stderr, "  round %d of %d\n", round, repeat);
    verifies.reference_samples.push_back(vb::openssl_speed_ed25519_verifies(2));
    verifies.samples.push_back(vb::pipelined_verifies_per_second(service, small, verify_count));

    const vb::Timed dgst = vb::openssl_dgst(stored_file);
    first_read.reference_samples.push_back(1000 * dgst.wall_seconds);
    first_user.reference_samples.push_back(1000 * dgst.user_seconds);
    first_system.reference_samples.push_back(1000 * dgst.system_seconds);
    cached.reference_samples.push_back(1000 * vb::cat_through_pipe_seconds(stored_file));
    const vb::ContentRun content = vb::read_whole_file_in_ranges(service, content_root, manifest, "big.bin", stored_size);
    first_read.samples.push_back(1000 * content.first_range_seconds);
    first_user.samples.push_back(1000 * content.first_range_user_seconds);
    first_system.samples.push_back(1000 * content.first_range_system_seconds);
    cached.samples.push_back(1000 * content.other_ranges_seconds);
    memory.samples.push_back(static_cast<double>(content.max_rss_kib) / 1024);
    memory.reference_samples.push_back(static_cast<double>(stored_size) / kMiB);

    const double large_reference = one_call_ms(large_signed);
    const std::vector<double> large_times = vb::large_line_seconds(service, small, large_line, verified_prefix, kLineTimes);
    large_first.reference_samples.push_back(large_reference);
    large_again.reference_samples.push_back(large_reference);
    large_first.samples.push_back(1000 * large_times.front());
    large_again.samples.push_back(median_of_rest(large_times));

    const double objects_reference = one_call_ms(objects_signed);
    const std::vector<double> objects_times = vb::large_line_seconds(service, small, objects_line, verified_prefix, kLineTimes);
    objects_first.reference_samples.push_back(objects_reference);
    objects_again.reference_samples.push_back(objects_reference);
    objects_first.samples.push_back(1000 * objects_times.front());
    objects_again.samples.push_back(median_of_rest(objects_times));

    const double wc_ms = 1000 * vb::wc_line_seconds(oversized_line);
    const std::vector<double> refused = vb::large_line_seconds(service, small, oversized_line, refused_prefix, kLineTimes);
    error_first.reference_samples.push_back(wc_ms);
    error_again.reference_samples.push_back(wc_ms);
    error_first.samples.push_back(1000 * refused.front());
    error_again.samples.push_back(median_of_rest(refused));
  }

  std::vector<vb::Figure> figures = {verifies,    first_read,  cached,        memory,        large_first,
                                     large_again, error_first, error_again,   objects_first, objects_again,
                                     first_user, first_system};
  std::printf("\nmedians of %d rounds; ratio = figure / reference\n", repeat);
  for (const vb::Figure& figure : figures) vb::print_figure(figure);
  std::fflush(stdout);
  for (vb::Figure& figure : memory_figures(service, data, content_root)) figures.push_back(std::move(figure));
  vb::write_results(results, figures,
                    "medians of " + std::to_string(repeat) +
                        " rounds; ratio = value / reference; memory_* figures: one fresh service per line, once per run");
  std::printf("%s\nresults written to %s\n", all_goals_met(figures) ? "every goal met" : "some goals missed",
              results.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    const auto options = parse_options(argc, argv, 2);
    if (command == "payloads") return make_payloads(options);
    if (command == "run") return run(options);
    if (command == "memory") return memory_only(options);
    std::fprintf(stderr, "usage: vorlanta-service-bench payloads|run|memory [options] (see the source)\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorlanta-service-bench: %s\n", e.what());
    return 1;
  }
}

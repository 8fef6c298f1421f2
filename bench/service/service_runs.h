#pragma once
// Whole-process runs of the real vorlanta-security over pipes, timed from the client side:
// from the first byte of a request written to the last byte of its response read.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlanta::bench {

// A request line (line feed included) for the operation "verify" of a "release" envelope,
// envelope being the envelope's JSON text.
std::string verify_request(std::uint64_t id, std::string_view envelope);

// Starts a service, answers `warm_up` small requests, then writes `count` verify requests
// without waiting (a writer thread keeps the pipe full) and reads the responses. Returns
// responses per second.
double pipelined_verifies_per_second(const std::string& service, std::string_view small_envelope, int count);

// Starts a service and warms it with one small verify request; then sends `line` `times`
// times, each after the response to the one before, checks that each response begins with
// expected_prefix and returns the time of each. The first meets the service's buffers as
// the first large request of a process meets them (fresh memory); the later ones find the
// buffers that the service keeps from one request to the next.
std::vector<double> large_line_seconds(const std::string& service, std::string_view small_envelope,
                                       std::string_view line, std::string_view expected_prefix, int times);

struct ContentRun {
  double first_range_seconds = 0;  // the read that loads, hashes and caches the file
  double first_range_user_seconds = 0;    // the service's processor time in itself during it
  double first_range_system_seconds = 0;  // and in the kernel (page faults, copies from the file)
  double other_ranges_seconds = 0; // all further ranges, served from the cache
  long max_rss_kib = 0;            // peak resident memory of the service, read before it ends
};

// Starts a service, initializes it with content_root, reads the file of logical_path range
// by range (16 MiB each) and ends the service.
ContentRun read_whole_file_in_ranges(const std::string& service, const std::string& content_root,
                                     std::string_view manifest, const std::string& logical_path,
                                     std::uint64_t file_size);

// Resident memory of a service around one large line (Linux: read from /proc/<pid>/status).
struct LineMemory {
  long before_kib = 0;  // VmRSS once the warm-up request is answered
  long peak_kib = 0;    // VmHWM once the line is answered: the peak of the process so far
  long after_kib = 0;   // VmRSS once the service waits for its next line
  std::string answer;   // the response line (its first 200 bytes)
};

// Starts a service, warms it with one small verify request, sends `line`, reads its
// response and ends the service.
LineMemory line_memory(const std::string& service, std::string_view small_envelope, std::string_view line);

// Memory of a range served from the last-file cache: starts a service, initializes it with
// content_root and reads range 0 of the file of logical_path whole (at most 16 MiB), which
// loads it into the cache; then resets the service's peak (/proc/<pid>/clear_refs) and reads
// the same range again. "before" is resident once the first read is answered; "peak" and
// "after" are taken once the second one is.
LineMemory warm_range_memory(const std::string& service, const std::string& content_root, std::string_view manifest,
                             const std::string& logical_path);

}  // namespace vorlanta::bench

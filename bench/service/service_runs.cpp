#include "service_runs.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "child_process.h"
#include "clock.h"
#include "line_io.h"

namespace vorlanta::bench {

namespace {

constexpr std::uint64_t kRangeBytes = 16'777'216;
// Room for the largest response line: a 16 MiB range in base64url and its frame.
constexpr std::size_t kResponseCapacity = 24u << 20;

std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The service under test, with the client's end of its pipes.
class Service {
 public:
  explicit Service(const std::string& path)
      : process_({path}, Stream::pipe, Stream::pipe), responses_(process_.output(), kResponseCapacity) {}

  std::string_view ask(std::string_view line) {
    write_all(process_.input(), line);
    return responses_.next_line();
  }
  int input() const noexcept { return process_.input(); }
  LineInput& responses() noexcept { return responses_; }

  pid_t pid() const noexcept { return process_.pid(); }
  void kill() noexcept { process_.kill(); }
  ChildProcess::Ended end() {
    process_.close_input();
    return process_.wait();
  }

 private:
  ChildProcess process_;
  LineInput responses_;
};

void expect_prefix(std::string_view response, std::string_view prefix, const char* what) {
  if (response.substr(0, prefix.size()) != prefix) {
    throw std::runtime_error(std::string(what) + ": unexpected response " + std::string(response.substr(0, 200)));
  }
}

// A field of /proc/<pid>/status in KiB (VmRSS, VmHWM; Linux). The rusage of a spawned child
// would not do for the peak: it counts the memory of the parent it was spawned from.
long status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  throw std::runtime_error("no " + prefix + " for the service");
}

long peak_resident_kib(pid_t pid) { return status_kib(pid, "VmHWM"); }

// The state letter of a running process (field 3 of /proc/<pid>/stat; Linux).
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) throw std::runtime_error("no /proc stat for the service");
  return text[close + 2];
}

// Once its response is read, the service may still be wiping and giving back the request's
// memory. The service has one thread, and once a response is written, the only call it
// blocks in is the read of the next line: asleep ("S") means it is done with the request.
void wait_until_asleep(pid_t pid) {
  const Clock::time_point start = Clock::now();
  while (process_state(pid) != 'S') {
    if (seconds_since(start) > 60) throw std::runtime_error("the service did not come back to its input");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Processor time of a running process so far, in itself and in the kernel (Linux).
struct ProcessorTime {
  double user = 0;
  double system = 0;
};

ProcessorTime processor_time(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // After the command name in parentheses: state is field 3, utime 14, stime 15.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) throw std::runtime_error("no /proc stat for the service");
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  ProcessorTime time;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (int number = 3; fields >> field; ++number) {
    if (number == 14) time.user = std::stod(field) / tick;
    if (number == 15) {
      time.system = std::stod(field) / tick;
      return time;
    }
  }
  throw std::runtime_error("short /proc stat for the service");
}

std::string success_prefix(std::uint64_t id) { return "{\"id\":" + std::to_string(id) + ",\"ok\":true,"; }

void initialize(Service& service, const std::string& content_root) {
  expect_prefix(service.ask("{\"id\":1,\"operation\":\"initialize\",\"payload\":{\"contentRoot\":" +
                            json_text(content_root) + "}}\n"),
                "{\"id\":1,\"ok\":true,\"result\":{}}", "initialize");
}

// A "read-content" request line; the whole file when length is absent.
std::string range_request(std::uint64_t id, std::string_view manifest, const std::string& logical_path,
                          std::optional<std::uint64_t> start, std::optional<std::uint64_t> length) {
  std::string line = "{\"id\":" + std::to_string(id) + ",\"operation\":\"read-content\",\"payload\":{";
  if (length) line += "\"length\":" + std::to_string(*length) + ",";
  line += "\"logicalPath\":" + json_text(logical_path) + ",\"manifest\":";
  line += manifest;
  if (start) line += ",\"start\":" + std::to_string(*start);
  line += "}}\n";
  return line;
}

// Sets the peak resident memory of a process (VmHWM) back to what is resident now (Linux).
void reset_peak_resident(pid_t pid) {
  std::ofstream clear_refs("/proc/" + std::to_string(pid) + "/clear_refs");
  clear_refs << "5";
  clear_refs.close();
  if (!clear_refs) throw std::runtime_error("cannot reset the service's peak memory");
}

}  // namespace

std::string verify_request(std::uint64_t id, std::string_view envelope) {
  std::string line = "{\"id\":" + std::to_string(id) + ",\"operation\":\"verify\",\"payload\":{\"envelope\":";
  line += envelope;
  line += ",\"type\":\"release\"}}\n";
  return line;
}

double pipelined_verifies_per_second(const std::string& service_path, std::string_view small_envelope, int count) {
  Service service(service_path);
  for (int i = 0; i < 50; ++i) expect_prefix(service.ask(verify_request(1, small_envelope)), success_prefix(1), "warm-up");

  std::string requests;
  for (int i = 0; i < count; ++i) requests += verify_request(static_cast<std::uint64_t>(i), small_envelope);
  // 1 ms holds a few responses; the pipe holds some fifty, so the service never waits for
  // the client.
  service.responses().read_in_batches(std::chrono::milliseconds(1));
  const Clock::time_point start = Clock::now();
  // A failed write shows up as missing responses; the reader reports it.
  std::thread writer([&] {
    try {
      write_all(service.input(), requests);
    } catch (const std::exception&) {
    }
  });
  try {
    for (int answered = 0; answered < count; ++answered) {
      expect_prefix(service.responses().next_line(), success_prefix(static_cast<std::uint64_t>(answered)), "verify");
    }
  } catch (...) {
    service.kill();  // unblocks the writer
    writer.join();
    throw;
  }
  const double elapsed = seconds_since(start);
  writer.join();
  service.end();
  return count / elapsed;
}

std::vector<double> large_line_seconds(const std::string& service_path, std::string_view small_envelope,
                                       std::string_view line, std::string_view expected, int times) {
  Service service(service_path);
  expect_prefix(service.ask(verify_request(1, small_envelope)), success_prefix(1), "warm-up");
  std::vector<double> seconds;
  for (int i = 0; i < times; ++i) {
    const Clock::time_point start = Clock::now();
    expect_prefix(service.ask(line), expected, "large line");
    seconds.push_back(seconds_since(start));
  }
  service.end();
  return seconds;
}

ContentRun read_whole_file_in_ranges(const std::string& service_path, const std::string& content_root,
                                     std::string_view manifest, const std::string& logical_path,
                                     std::uint64_t file_size) {
  Service service(service_path);
  initialize(service, content_root);
  const auto range_of_16mib = [&](std::uint64_t id, std::uint64_t start) {
    return range_request(id, manifest, logical_path, start, kRangeBytes);
  };
  const std::uint64_t ranges = file_size / kRangeBytes;
  if (ranges == 0 || file_size % kRangeBytes != 0) throw std::runtime_error("the file must be whole 16 MiB ranges");

  ContentRun run;
  // Each response is read whole before the next request goes out.
  std::string request = range_of_16mib(2, 0);
  const ProcessorTime before = processor_time(service.pid());
  Clock::time_point start = Clock::now();
  std::string_view response = service.ask(request);
  run.first_range_seconds = seconds_since(start);
  const ProcessorTime after = processor_time(service.pid());
  run.first_range_user_seconds = after.user - before.user;
  run.first_range_system_seconds = after.system - before.system;
  expect_prefix(response, success_prefix(2), "first range");
  if (response.size() < kRangeBytes * 4 / 3) throw std::runtime_error("first range: short response");

  std::vector<std::string> requests;
  for (std::uint64_t i = 1; i < ranges; ++i) requests.push_back(range_of_16mib(2 + i, i * kRangeBytes));
  start = Clock::now();
  for (std::uint64_t i = 1; i < ranges; ++i) {
    response = service.ask(requests[i - 1]);
    if (response.substr(0, success_prefix(2 + i).size()) != success_prefix(2 + i) ||
        response.size() < kRangeBytes * 4 / 3) {
      throw std::runtime_error("range " + std::to_string(i) + ": unexpected response");
    }
  }
  run.other_ranges_seconds = seconds_since(start);
  run.max_rss_kib = peak_resident_kib(service.pid());
  if (!service.end().exited_zero) throw std::runtime_error("the service did not end with status 0");
  return run;
}

LineMemory line_memory(const std::string& service_path, std::string_view small_envelope, std::string_view line) {
  Service service(service_path);
  expect_prefix(service.ask(verify_request(1, small_envelope)), success_prefix(1), "warm-up");
  wait_until_asleep(service.pid());
  LineMemory memory;
  memory.before_kib = status_kib(service.pid(), "VmRSS");
  memory.answer = std::string(service.ask(line).substr(0, 200));
  wait_until_asleep(service.pid());
  memory.peak_kib = status_kib(service.pid(), "VmHWM");
  memory.after_kib = status_kib(service.pid(), "VmRSS");
  if (!service.end().exited_zero) throw std::runtime_error("the service did not end with status 0");
  return memory;
}

LineMemory warm_range_memory(const std::string& service_path, const std::string& content_root,
                             std::string_view manifest, const std::string& logical_path) {
  Service service(service_path);
  initialize(service, content_root);
  const std::string request = range_request(2, manifest, logical_path, std::nullopt, std::nullopt);
  expect_prefix(service.ask(request), success_prefix(2), "range into the cache");
  wait_until_asleep(service.pid());
  LineMemory memory;
  memory.before_kib = status_kib(service.pid(), "VmRSS");
  reset_peak_resident(service.pid());
  memory.answer = std::string(service.ask(request).substr(0, 200));
  wait_until_asleep(service.pid());
  memory.peak_kib = status_kib(service.pid(), "VmHWM");
  memory.after_kib = status_kib(service.pid(), "VmRSS");
  if (!service.end().exited_zero) throw std::runtime_error("the service did not end with status 0");
  return memory;
}

}  // namespace vorlanta::bench

// The demo's client: plays the desktop application's part against a running
// vorlanta-security. It initializes a content root, verifies a package manifest, reads
// every file of the package (large ones in several ranges), prints what it sent and what
// came back, and checks each file's bytes against the original.
//
// usage: vorlanta-demo-client <service> <content root> <manifest envelope file> <source folder>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "envelopes/base64url_decode.h"
#include "json/reader.h"
#include "json/writer.h"

extern char** environ;

namespace {

using vorlanta::json::Value;

constexpr std::uint64_t kRangeBytes = 32 * 1024;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of value with long strings shortened, for printing.
Value abbreviated(const Value& value) {
  if (const vorlanta::json::String* text = value.as_string(); text != nullptr && text->size() > 72) {
    return Value(std::string(std::string_view(*text).substr(0, 40)) + "…(" + std::to_string(text->size()) +
                 " characters)");
  }
  if (const vorlanta::json::Array* array = value.as_array()) {
    vorlanta::json::Array copy;
    for (const Value& element : *array) copy.push_back(abbreviated(element));
    return Value(std::move(copy));
  }
  if (const vorlanta::json::Object* object = value.as_object()) {
    vorlanta::json::Object copy;
    for (const auto& member : *object) copy.set(member.name, abbreviated(member.value));
    return Value(std::move(copy));
  }
  return value;
}

std::string shown(const std::string& line) {
  const std::optional<Value> value = vorlanta::json::parse(line);
  return value ? vorlanta::json::to_string(abbreviated(*value)) : line;
}

// The service as a child process with pipes on its standard input and output.
class Service {
 public:
  explicit Service(const std::string& path) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) {
      std::fprintf(stderr, "cannot start %s\n", program.c_str());
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_service_ = ::fdopen(in[1], "w");
    from_service_ = ::fdopen(out[0], "r");
  }

  ~Service() {
    std::fclose(to_service_);  // end of input ends the service
    std::fclose(from_service_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // Sends one request and returns the parsed response.
  Value call(std::uint64_t id, const char* operation, Value payload) {
    vorlanta::json::Object request;
    request.set("id", Value(id));
    request.set("operation", Value(operation));
    request.set("payload", std::move(payload));
    const std::string line = vorlanta::json::to_string(Value(std::move(request)));
    std::printf("  → %s\n", shown(line).c_str());
    std::fprintf(to_service_, "%s\n", line.c_str());
    std::fflush(to_service_);

    char* buffer = nullptr;
    std::size_t capacity = 0;
    const ssize_t got = ::getline(&buffer, &capacity, from_service_);
    std::string response = got > 0 ? std::string(buffer, static_cast<std::size_t>(got) - 1) : std::string();
    std::free(buffer);
    std::printf("  ← %s\n", shown(response).c_str());
    std::optional<Value> parsed = vorlanta::json::parse(response);
    return parsed ? std::move(*parsed) : Value();
  }

 private:
  pid_t pid_ = -1;
  std::FILE* to_service_ = nullptr;
  std::FILE* from_service_ = nullptr;
};

const Value* member(const Value& value, std::string_view name) {
  const vorlanta::json::Object* object = value.as_object();
  return object == nullptr ? nullptr : object->find(name);
}

bool succeeded(const Value& response) {
  const Value* ok = member(response, "ok");
  return ok != nullptr && ok->as_bool() != nullptr && *ok->as_bool();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <service> <content root> <manifest envelope file> <source folder>\n", argv[0]);
    return 2;
  }
  const std::string content_root = argv[2];
  const std::string source = argv[4];
  std::optional<Value> manifest = vorlanta::json::parse(read_file(argv[3]));
  if (!manifest) {
    std::fprintf(stderr, "cannot read the manifest envelope %s\n", argv[3]);
    return 1;
  }

  Service service(argv[1]);
  std::uint64_t id = 0;
  int failures = 0;

  std::printf("\n1. Initialize the content root\n");
  vorlanta::json::Object init;
  init.set("contentRoot", Value(content_root));
  if (!succeeded(service.call(++id, "initialize", Value(std::move(init))))) ++failures;

  std::printf("\n2. Verify the package manifest\n");
  vorlanta::json::Object verify;
  verify.set("envelope", *manifest);
  verify.set("type", Value("package"));
  const Value verified = service.call(++id, "verify", Value(std::move(verify)));
  const Value* result = member(verified, "result");
  const Value* files = result == nullptr ? nullptr : member(*result, "files");
  if (!succeeded(verified) || files == nullptr || files->as_array() == nullptr) {
    std::printf("✗ the manifest did not verify\n");
    return 1;
  }

  std::printf("\n3. Read every file and compare it with the original\n");
  for (const Value& entry : *files->as_array()) {
    const std::string logical_path(std::string_view(*member(entry, "logicalPath")->as_string()));
    const std::uint64_t size = *member(entry, "size")->as_unsigned();
    std::printf("\n%s (%llu bytes)\n", logical_path.c_str(), static_cast<unsigned long long>(size));
    std::string served;
    for (std::uint64_t start = 0; start == 0 || start < size; start += kRangeBytes) {
      vorlanta::json::Object read;
      read.set("manifest", *manifest);
      read.set("logicalPath", Value(logical_path));
      read.set("start", Value(start));
      read.set("length", Value(std::min(kRangeBytes, size - start)));
      const Value response = service.call(++id, "read-content", Value(std::move(read)));
      const Value* data = succeeded(response) ? member(*member(response, "result"), "data") : nullptr;
      if (data == nullptr) break;
      auto bytes = vorlanta::envelopes::decode_base64url(*data->as_string(), kRangeBytes);
      if (!bytes) break;
      served.append(bytes->begin(), bytes->end());
      if (size == 0) break;
    }
    const bool same = served == read_file(source + "/" + logical_path);
    std::printf("%s %s: %zu bytes served, %s the original\n", same ? "✓" : "✗", logical_path.c_str(), served.size(),
                same ? "identical to" : "DIFFERENT from");
    failures += same ? 0 : 1;
  }
  std::printf("\n%s\n", failures == 0 ? "All files verified and served intact." : "Some files did not match.");
  return failures == 0 ? 0 : 1;
}

#pragma once
// The response line of an answer as the service streams it, gathered whole.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/request.h"
#include "host/response_line.h"
#include "json/writer.h"

namespace vorlanta::host {

// Gathers the chunks it takes and notes their sizes; refuses the chunk numbered refuse_at
// (from 0) and every later one.
class GatheringSink final : public json::ChunkSink {
 public:
  explicit GatheringSink(std::size_t refuse_at = SIZE_MAX) : refuse_at_(refuse_at) {}
  bool take(std::string_view chunk) override {
    if (offered++ >= refuse_at_) return false;
    chunk_sizes.push_back(chunk.size());
    text.append(chunk);
    return true;
  }
  std::vector<std::size_t> chunk_sizes;
  std::string text;
  std::size_t offered = 0;

 private:
  std::size_t refuse_at_;
};

// The response line of answer, streamed through a chunk of chunk_size.
inline std::string response_text(const Answer& answer, std::size_t chunk_size = 4096) {
  std::vector<char> chunk(chunk_size);
  GatheringSink sink;
  json::ChunkedWriter writer(chunk, sink);
  write_response_line(answer, writer);
  (void)writer.finish();
  return sink.text;
}

}  // namespace vorlanta::host

#include "publish/envelope_file.h"

#include "host/line_reader.h"
#include "json/reader.h"
#include "publish/file_io.h"

namespace vorlanta::publish {

Expected<std::optional<json::Value>> read_envelope_file(const std::string& path) {
  // A larger file could never reach the service: a whole request line is at most this long.
  Expected<WipedChars> text = read_file(path, host::kMaxLineBytes);
  if (!text) return fail(text.message());
  return json::parse(std::string_view(text->data(), text->size()));
}

}  // namespace vorlanta::publish

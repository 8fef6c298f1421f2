#include "publish/printable.h"

#include "host/utf8.h"

namespace vorlanta::publish {

std::string printable(std::string_view path) {
  const bool utf8 = host::is_valid_utf8(path);
  std::string shown;
  shown.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || (!utf8 && byte >= 0x80)) {
      constexpr std::string_view kHex = "0123456789abcdef";
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xf];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace vorlanta::publish

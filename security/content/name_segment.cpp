#include "content/name_segment.h"

namespace vorlanta::content {

namespace {

constexpr bool is_allowed_byte(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' ||
         c == '_';
}

}  // namespace

bool is_name_segment(std::string_view name) noexcept {
  if (name.empty() || name.size() > kMaxNameSegmentBytes) return false;
  if (name == "." || name == "..") return false;
  for (const char c : name) {
    if (!is_allowed_byte(c)) return false;
  }
  return true;
}

}  // namespace vorlanta::content

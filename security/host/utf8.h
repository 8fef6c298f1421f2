#pragma once

#include <string_view>

namespace vorlanta::host {

// True when bytes are well-formed UTF-8: no overlong forms, no encoded surrogates, nothing
// above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace vorlanta::host

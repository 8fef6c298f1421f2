#pragma once

#include <string_view>

namespace vorlanta::host {

// True when bytes are well-formed UTF-8: no overlong forms, no encoded surrogates, nothing
// above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes) noexcept;

namespace detail {

// The same check without the SSE2 skip over ASCII runs: what processors without SSE2,
// Apple silicon among them, run. Tests and the fuzz targets compare the two on any machine.
bool is_valid_utf8_portable(std::string_view bytes) noexcept;

}  // namespace detail

}  // namespace vorlanta::host

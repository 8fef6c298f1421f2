#pragma once
// How handlers take their parameters from a request's "payload". Names are matched byte
// for byte; when the payload is not an object every parameter counts as absent.

#include <cstdint>
#include <optional>
#include <string_view>

#include "json/value.h"
#include "support/result.h"

namespace vorlanta::params {

inline constexpr std::size_t kMaxStringBytes = 19'999;

// The member of payload named name, or nullptr when payload is not an object or has no
// such member.
const json::Value* find(const json::Value& payload, std::string_view name) noexcept;

// The member's value, or JSON null when it is absent (what envelope parameters read).
const json::Value& member_or_null(const json::Value& payload, std::string_view name) noexcept;

// A string of 1 to 19,999 bytes, taken unchanged; else "invalid_input". Also serves for
// required string members of a verified manifest.
Result<std::string_view> required_string(const json::Value& payload, std::string_view name);
// The same rule applied to a value that is already at hand (nullptr counts as absent).
Result<std::string_view> required_string(const json::Value* value);

// A non-negative integer within 64 bits, written without fraction or exponent.
std::optional<std::uint64_t> as_unsigned(const json::Value& value) noexcept;

// Absent: fallback. Present and an unsigned integer: its value. Anything else (null
// included): invalid_code.
Result<std::uint64_t> optional_unsigned(const json::Value& payload, std::string_view name,
                                        std::uint64_t fallback, ErrorCode invalid_code);

}  // namespace vorlanta::params

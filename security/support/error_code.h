#pragma once
// The closed vocabulary of error codes that a failed request can answer. The list is
// declared once; it yields both the enumerators and their wire texts.

#include <string_view>

namespace vorlanta {

#define VORLANTA_ERROR_CODES(X) \
  X(invalid_input)              \
  X(unknown_operation)          \
  X(already_initialized)        \
  X(invalid_root)               \
  X(storage_error)              \
  X(not_initialized)            \
  X(invalid_manifest)           \
  X(invalid_file)               \
  X(invalid_path)               \
  X(missing_file)               \
  X(invalid_size)               \
  X(corrupt_package)            \
  X(invalid_range)              \
  X(untrusted_key)              \
  X(invalid_signature)          \
  X(invalid_encoding)           \
  X(crypto_error)               \
  X(invalid_payload)            \
  X(invalid_type)               \
  X(invalid_audience)

enum class ErrorCode {
#define VORLANTA_ERROR_ENUMERATOR(name) name,
  VORLANTA_ERROR_CODES(VORLANTA_ERROR_ENUMERATOR)
#undef VORLANTA_ERROR_ENUMERATOR
};

// The code's text on the wire, e.g. "invalid_input".
constexpr std::string_view wire_text(ErrorCode code) noexcept {
  switch (code) {
#define VORLANTA_ERROR_TEXT(name) \
  case ErrorCode::name:           \
    return #name;
    VORLANTA_ERROR_CODES(VORLANTA_ERROR_TEXT)
#undef VORLANTA_ERROR_TEXT
  }
  return "invalid_input";  // unreachable: the switch covers the closed set
}

}  // namespace vorlanta

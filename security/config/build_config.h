#pragma once
// Settings fixed when the service is built (CMake cache variables).

#include <string_view>

namespace vorlanta::config {

// Exact bytes of the file named by VORLANTA_TRUSTED_KEYS_FILE.
extern const std::string_view trusted_keys_text;
// VORLANTA_ISSUER: the issuer that every signed payload must name.
extern const std::string_view issuer;

}  // namespace vorlanta::config

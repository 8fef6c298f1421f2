#pragma once
// An envelope (or manifest) file as the application would hand it to the service: one
// JSON value, at most as large as a request line may be.

#include <optional>
#include <string>

#include "json/value.h"
#include "publish/expected.h"

namespace vorlanta::publish {

// The file's JSON value, or nullopt when its text is not one JSON value (the service's
// reader decides). Failure when the file cannot be read, or is larger than a whole request
// line may be: the service could never be sent it.
Expected<std::optional<json::Value>> read_envelope_file(const std::string& path);

}  // namespace vorlanta::publish

// The encoding of event lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorlanta::updater {

// An event's fields: text keys to JSON strings, integers and booleans.
using EventFields = nlohmann::json::object_t;

// The event as one compact JSON object: `fields` with "phase" set to `phase`. Nothing when it
// cannot be encoded (a text that is not valid UTF-8).
std::optional<std::string> encode_event(std::string_view phase, EventFields fields);

}  // namespace vorlanta::updater

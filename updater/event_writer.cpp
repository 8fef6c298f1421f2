#include "event_writer.h"

namespace vorlanta::updater {

std::optional<std::string> encode_event(std::string_view phase, EventFields fields) {
  try {
    fields.insert_or_assign("phase", std::string(phase));
    return nlohmann::json(std::move(fields)).dump();
  } catch (const std::exception&) {
    // dump() refuses invalid UTF-8 with an exception, and memory may run out: either way
    // there is no line to write.
    return std::nullopt;
  }
}

}  // namespace vorlanta::updater

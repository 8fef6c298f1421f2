#include "framework/simulated/scenario.h"

#include <nlohmann/json.hpp>

namespace vorlanta::updater::simulated {

namespace {

using nlohmann::json;

// Reads member `key` of `object` into `target` when present; a member of the wrong type
// throws, which refuses the whole scenario.
template <typename T>
void read(const json& object, const char* key, T& target) {
  const auto member = object.find(key);
  if (member != object.end()) target = member->get<T>();
}

template <typename T>
void read(const json& object, const char* key, std::optional<T>& target) {
  const auto member = object.find(key);
  if (member == object.end()) return;
  if (member->is_null()) {
    target.reset();
    return;
  }
  target = member->get<T>();
}

const json& section(const json& root, const char* key) {
  static const json empty = json::object();
  const auto member = root.find(key);
  if (member == root.end()) return empty;
  if (!member->is_object()) throw std::invalid_argument(key);
  return *member;
}

SimulatedError error_from(const json& value) {
  if (!value.is_object()) throw std::invalid_argument("error");
  SimulatedError error;
  error.code = value.at("code").get<std::int64_t>();
  read(value, "domain", error.domain);
  return error;
}

void read_error(const json& object, const char* key, std::optional<SimulatedError>& target) {
  const auto member = object.find(key);
  if (member == object.end()) return;
  target = member->is_null() ? std::nullopt : std::optional<SimulatedError>(error_from(*member));
}

// Cycle errors always carry a domain.
void read_cycle_error(const json& object, const char* key, SimulatedError& target) {
  const auto member = object.find(key);
  if (member == object.end()) return;
  target = error_from(*member);
  if (!target.domain) target.domain = "com.vorlanta.simulation";
}

void give_domain(std::optional<SimulatedError>& error) {
  if (error && !error->domain) error->domain = "com.vorlanta.simulation";
}

double seconds(const json& object, const char* key, double fallback) {
  double value = fallback;
  read(object, key, value);
  if (!(value >= 0.0) || value > 3600.0) throw std::invalid_argument(key);
  return value;
}

}  // namespace

std::optional<Scenario> parse_scenario(const std::string& text) {
  try {
    const json root = json::parse(text);
    if (!root.is_object()) return std::nullopt;
    Scenario scenario;
    read(root, "log", scenario.log_path);

    const json& start = section(root, "start");
    read(start, "fail", scenario.start_fails);
    read_error(start, "error", scenario.start_error);

    std::string prompt = "delegate";
    read(root, "permissionPrompt", prompt);
    if (prompt == "always") {
      scenario.permission_prompt = Scenario::PermissionPrompt::always;
    } else if (prompt == "never") {
      scenario.permission_prompt = Scenario::PermissionPrompt::never;
    } else if (prompt != "delegate") {
      return std::nullopt;
    }

    const json& check = section(root, "check");
    std::string outcome = "none";
    read(check, "outcome", outcome);
    if (outcome == "update") {
      scenario.check_outcome = Scenario::CheckOutcome::update;
    } else if (outcome == "error") {
      scenario.check_outcome = Scenario::CheckOutcome::error;
    } else if (outcome != "none") {
      return std::nullopt;
    }
    scenario.check_duration = seconds(check, "duration", scenario.check_duration);
    read_cycle_error(check, "error", scenario.check_error);

    const json& update = section(root, "update");
    Scenario::Offer& offer = scenario.offer;
    read(update, "version", offer.version);
    read(update, "displayVersion", offer.display_version);
    read(update, "contentLength", offer.content_length);
    read(update, "informationOnly", offer.information_only);
    read(update, "majorUpgrade", offer.major_upgrade);
    read(update, "installationType", offer.installation_type);
    read(update, "stage", offer.stage);
    read(update, "offerWhenRefused", offer.offer_when_refused);
    read_error(update, "refusalError", offer.refusal_error);
    give_domain(offer.refusal_error);
    read(update, "releaseNotes", offer.release_notes);

    const json& download = section(root, "download");
    read(download, "chunks", scenario.download.chunks);
    scenario.download.interval = seconds(download, "interval", scenario.download.interval);
    read(download, "sizeAfterChunks", scenario.download.size_after_chunks);
    read(download, "size", scenario.download.size);
    read(download, "failAfterChunks", scenario.download.fail_after_chunks);
    read_cycle_error(download, "error", scenario.download.error);

    const json& unpack = section(root, "unpack");
    scenario.unpack.duration = seconds(unpack, "duration", scenario.unpack.duration);
    read_error(unpack, "error", scenario.unpack.error);
    give_domain(scenario.unpack.error);

    const json& install = section(root, "install");
    scenario.install.duration = seconds(install, "duration", scenario.install.duration);
    read(install, "applicationTerminated", scenario.install.application_terminated);
    read(install, "relaunched", scenario.install.relaunched);
    read_error(install, "error", scenario.install.error);
    give_domain(scenario.install.error);

    const json& end = section(root, "end");
    scenario.end.delay = seconds(end, "delay", scenario.end.delay);
    read_error(end, "error", scenario.end.error);
    give_domain(scenario.end.error);
    return scenario;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vorlanta::updater::simulated

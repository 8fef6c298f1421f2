#include "threaded_framework/settings.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace vorlanta::updater::threaded {

Settings read_settings(const std::string& bundle_path) {
  std::ifstream in(bundle_path + "/Contents/Resources/update-simulation.json");
  std::stringstream text;
  text << in.rdbuf();
  const auto given = nlohmann::json::parse(text.str(), nullptr, false);
  Settings settings;
  if (!given.is_object()) return settings;
  settings.log = given.value("log", "");
  settings.offers_update = given.value("outcome", "update") == "update";
  settings.prepared = given.value("prepared", false);
  if (given.contains("chunks")) settings.chunks = given["chunks"].get<std::vector<std::uint64_t>>();
  settings.ends_cycle_when_put_off = given.value("endsCycleWhenPutOff", true);
  settings.start_fails = given.value("startFails", false);
  settings.calls_during_destroy = given.value("callsDuringDestroy", false);
  return settings;
}

}  // namespace vorlanta::updater::threaded

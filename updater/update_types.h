// What the update framework hands to the driver's callbacks, as owned C++ values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorlanta::updater {

struct OfferedUpdate {
  bool information_only = false;
  bool major_upgrade = false;
  std::optional<std::string> display_version;
  std::string version;
  std::uint64_t content_length = 0;
  std::string installation_type;
};

struct UpdateState {
  std::int64_t stage = 0;  // 2: already downloaded and prepared
};

struct FrameworkError {
  std::int64_t code = 0;
  std::string domain;
};

struct PermissionRequest {
  bool system_profile_offered = false;
};

}  // namespace vorlanta::updater

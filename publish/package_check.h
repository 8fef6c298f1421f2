#pragma once
// A manifest and the content root it describes, judged entry by entry as the service would
// serve them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "publish/entry_check.h"
#include "publish/service_trust.h"
#include "publish/verdict.h"

namespace vorlanta::publish {

struct PackageCheck {
  std::optional<Refusal> refusal;  // of the manifest as a whole: every read of it fails so
  std::optional<std::string> package_id;
  std::optional<std::string> package_version;
  std::vector<EntryOutcome> entries;  // one per element of "files", in order

  // True when every entry would be served.
  bool served() const noexcept;
};

// In a read's order: the manifest file's envelope verified as "package" (a value that is
// not an envelope answers "invalid_manifest"), its package identity, its "files" array;
// then every entry with check_entry below the canonical content_root, one at a time, with
// the count on a terminal.
PackageCheck check_package(const std::optional<json::Value>& manifest_file, const ServiceTrust& trust,
                           std::string_view content_root);

}  // namespace vorlanta::publish

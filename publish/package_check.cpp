#include "publish/package_check.h"

#include <algorithm>

#include "content/manifest.h"
#include "content/name_segment.h"
#include "params/parameters.h"
#include "publish/envelope_verdict.h"
#include "publish/json_description.h"
#include "publish/progress.h"

namespace vorlanta::publish {
namespace {

Refusal refused_identity(ErrorCode code, const json::Value& manifest) {
  for (const std::string_view name : {"packageId", "packageVersion"}) {
    const json::Value* member = params::find(manifest, name);
    if (!params::required_string(member)) {
      return {code, quoted(name) + " is " + (member == nullptr ? "missing" : shown(*member)) +
                        "; it must be a string of 1 to 19999 bytes"};
    }
    if (!content::is_name_segment(*member->as_string())) {
      return {code, quoted(name) + " " + shown(*member) +
                        " is not a name segment (1 to 180 of A-Z a-z 0-9 . - _, not . or ..)"};
    }
  }
  return {code, "the package identity is refused"};
}

}  // namespace

bool PackageCheck::served() const noexcept {
  return !refusal && std::all_of(entries.begin(), entries.end(), [](const EntryOutcome& e) { return !e.refusal; });
}

PackageCheck check_package(const std::optional<json::Value>& manifest_file, const ServiceTrust& trust,
                           std::string_view content_root) {
  PackageCheck check;
  const Verdict<json::Value> verdict = judge_envelope(manifest_file, "package", ErrorCode::invalid_manifest, trust);
  if (const Refusal* refused = std::get_if<Refusal>(&verdict)) {
    check.refusal = *refused;
    return check;
  }
  const json::Value& manifest = std::get<json::Value>(verdict);
  const Result<content::PackageIdentity> package = content::package_identity(manifest);
  if (!package) {
    check.refusal = refused_identity(package.error(), manifest);
    return check;
  }
  check.package_id = std::string(package->package_id);
  check.package_version = std::string(package->package_version);
  const Result<const json::Array*> files = content::file_entries(manifest);
  if (!files) {
    const json::Value* member = params::find(manifest, "files");
    check.refusal =
        Refusal{files.error(), std::string("\"files\" is ") + (member == nullptr ? "missing" : shown(*member)) +
                                   "; it must be an array"};
    return check;
  }
  const std::vector<std::size_t> reached = first_entries(**files);
  const Progress progress((*files)->size());
  for (std::size_t i = 0; i < (*files)->size(); ++i) {
    progress.show(i + 1);
    check.entries.push_back(check_entry(manifest, i, reached[i], *package, content_root));
  }
  return check;
}

}  // namespace vorlanta::publish

#include "publish/check_report.h"

#include "json/writer.h"
#include "publish/json_description.h"
#include "publish/printable.h"

namespace vorlanta::publish {
namespace {

std::string label(const EntryOutcome& entry) {
  return entry.logical_path ? quoted(*entry.logical_path) : "files[" + std::to_string(entry.index) + "]";
}

void set_refusal(json::Object& object, const Refusal& refusal) {
  object.set("code", json::Value(wire_text(refusal.code)));
  object.set("reason", json::Value(refusal.reason));
}

}  // namespace

std::string report_text(const PackageCheck& check, std::string_view manifest_path) {
  if (check.refusal) {
    return std::string(wire_text(check.refusal->code)) + " " + printable(manifest_path) + ": " + check.refusal->reason +
           "\n";
  }
  std::string text;
  for (const EntryOutcome& entry : check.entries) {
    if (entry.refusal) {
      text += std::string(wire_text(entry.refusal->code)) + " " + label(entry) + ": " + entry.refusal->reason + "\n";
    } else {
      text += "ok " + label(entry) + "\n";
    }
  }
  return text;
}

std::string report_json(const PackageCheck& check, std::string_view manifest_path, std::string_view content_root) {
  json::Array entries;
  for (const EntryOutcome& entry : check.entries) {
    json::Object line;
    line.set("index", json::Value(static_cast<std::uint64_t>(entry.index)));
    if (entry.logical_path) line.set("logicalPath", json::Value(*entry.logical_path));
    line.set("ok", json::Value(!entry.refusal));
    if (entry.refusal) set_refusal(line, *entry.refusal);
    entries.push_back(json::Value(std::move(line)));
  }
  json::Object report;
  report.set("contentRoot", json::Value(printable(content_root)));
  report.set("entries", json::Value(std::move(entries)));
  report.set("manifest", json::Value(printable(manifest_path)));
  report.set("ok", json::Value(check.served()));
  if (check.package_id) report.set("packageId", json::Value(*check.package_id));
  if (check.package_version) report.set("packageVersion", json::Value(*check.package_version));
  if (check.refusal) set_refusal(report, *check.refusal);
  return json::to_string(json::Value(std::move(report))) + "\n";
}

}  // namespace vorlanta::publish

#pragma once
// The report of check: one line per entry for people, or one JSON object for machines.

#include <string>
#include <string_view>

#include "publish/package_check.h"

namespace vorlanta::publish {

// "ok <logical path>" or "<code> <logical path>: <reason>" per entry, the logical path as a
// JSON string (files[<index>] when it has none); for a refused manifest, one line
// "<code> <manifest path>: <reason>".
std::string report_text(const PackageCheck& check, std::string_view manifest_path);

// One line: {"contentRoot":..., "entries":[{"index":0,"logicalPath":...,"ok":true}, {...,
// "ok":false,"code":...,"reason":...}], "manifest":..., "ok":..., "packageId":...,
// "packageVersion":...}, plus "code" and "reason" when the manifest itself is refused.
std::string report_json(const PackageCheck& check, std::string_view manifest_path, std::string_view content_root);

}  // namespace vorlanta::publish

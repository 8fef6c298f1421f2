#pragma once
// One file entry of a verified manifest, put through every check that a content read of it
// makes (its logical path, its stored location, containment, size and SHA-256), with the
// service's own functions and in the service's order. One stored file is in memory at a
// time, and only while it is checked.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "content/manifest.h"
#include "json/value.h"
#include "publish/verdict.h"

namespace vorlanta::publish {

struct EntryOutcome {
  std::size_t index;                       // in "files"
  std::optional<std::string> logical_path;  // the entry's, when it is a string
  std::optional<Refusal> refusal;          // nullopt: a read of it would be served
};

// files[index] of manifest (whose "files" is an array), read below the canonical
// content_root. An entry that no read can reach is refused too: one that is not an object
// or has no string "logicalPath" ("invalid_file"), one whose "logicalPath" no request can
// carry ("invalid_input"), and one that an earlier entry with the same "logicalPath"
// shadows ("invalid_file": reads of that path get the earlier entry).
EntryOutcome check_entry(const json::Value& manifest, std::size_t index, const content::PackageIdentity& package,
                         std::string_view content_root);

}  // namespace vorlanta::publish

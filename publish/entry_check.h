#pragma once
// One file entry of a verified manifest, put through every check that a content read of it
// makes (its logical path, its stored location, containment, size and SHA-256), with the
// service's own functions and in the service's order. One stored file is in memory at a
// time, and only while it is checked.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// content_root. reached is the index of the entry that a read of this entry's
// "logicalPath" finds (see first_entries). An entry that no read can reach is refused too:
// one that is not an object or has no string "logicalPath" ("invalid_file"), one whose
// "logicalPath" no request can carry ("invalid_input"), and one that an earlier entry with
// the same "logicalPath" shadows ("invalid_file": reads of that path get the earlier one).
EntryOutcome check_entry(const json::Value& manifest, std::size_t index, std::size_t reached,
                         const content::PackageIdentity& package, std::string_view content_root);

// For every element of files, the index of the entry that find_file_entry gives for its
// "logicalPath": the first object in array order with that string. Elements without one
// map to themselves. One pass, so that a manifest of many entries is not searched once per
// entry; which element bears which name is find_file_entry's own entry_logical_path, and
// the tests hold the two together.
std::vector<std::size_t> first_entries(const json::Array& files);

}  // namespace vorlanta::publish

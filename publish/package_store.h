#pragma once
// Laying package files out below a content root the way the service reads them:
// <content root>/<packageId>/<packageVersion>/data/<stored name>.

#include <cstdint>
#include <string>
#include <string_view>

#include "publish/expected.h"
#include "publish/package_source.h"

namespace vorlanta::publish {

// The package's data folder, created if need be. Missing folders are made with mode 0755,
// the content root's missing ancestors included; the content root may be reached through
// links, but the package, version and data folders must be real folders.
Expected<std::string> make_data_folder(const std::string& content_root, std::string_view package_id,
                                       std::string_view package_version);

struct StoredFile {
  std::string name;    // a name segment: the SHA-256 in hex, then the extension if it is safe
  std::uint64_t size;
  std::string sha256;  // 64 lowercase hex digits
};

// Copies the file into data_folder (mode 0644) under a name made from its content, so that
// identical files share one stored file. A stored file of that name that holds other bytes
// is never replaced: that is a failure. Nothing is left behind when the copy fails.
Expected<StoredFile> store_file(const SourceFile& source, const std::string& data_folder);

}  // namespace vorlanta::publish

#pragma once
// The content operations as the dispatcher calls them. Each borrows the parts of the
// service state that it reads or changes, for the duration of one call.

#include <optional>
#include <string>

#include "content/last_file_cache.h"
#include "envelopes/trusted_key_table.h"
#include "json/value.h"
#include "support/result.h"

namespace vorlanta::content {

// "initialize": parameter "contentRoot". Sets content_root (the canonical path) on success
// and answers {}.
Result<json::Value> initialize_operation(std::optional<std::string>& content_root, const json::Value& payload);

// "read-content": parameters "manifest", "logicalPath", "start", "length". The result may
// borrow the bytes of cache (as json::Base64UrlBytes): it must be written before the cache
// changes again.
Result<json::Value> read_content_operation(const envelopes::TrustedKeyTable& keys,
                                           const std::optional<std::string>& content_root, LastFileCache& cache,
                                           const json::Value& payload);

}  // namespace vorlanta::content

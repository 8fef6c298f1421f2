#pragma once
// What one build of the service trusts, as verify and check judge by it: the key table file
// that the build embeds (VORLANTA_TRUSTED_KEYS_FILE, the file that keygen --table writes)
// and the issuer it was configured with.

#include <string>
#include <vector>

#include "envelopes/trusted_key_table.h"
#include "publish/expected.h"
#include "publish/options.h"

namespace vorlanta::publish {

// Far above any real key table; a bound so that a wrong file name cannot exhaust memory.
inline constexpr std::size_t kMaxTableBytes = 16 * 1024 * 1024;

struct ServiceTrust {
  std::string table_path;
  envelopes::TrustedKeyTable keys;  // loaded from the file's exact bytes, as the service loads its text
  std::vector<std::string> key_ids;  // the ids the table holds, for messages (ids are public)
  std::string issuer;
};

// Reads the file named by --table and takes --issuer, or the issuer this tool was built
// with. A table text that the service would not load counts, as in the service, as an
// empty table. Failure only when the file cannot be read.
Expected<ServiceTrust> load_service_trust(const Options& options);

}  // namespace vorlanta::publish

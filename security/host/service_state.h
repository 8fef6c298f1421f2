#pragma once
// The one service state of a process: created at start-up, owned by the request loop and
// lent to one handler at a time.

#include <optional>
#include <string>

#include "content/last_file_cache.h"
#include "envelopes/trusted_key_table.h"

namespace vorlanta::host {

struct ServiceState {
  // Fixed from start-up to exit.
  envelopes::TrustedKeyTable trusted_keys;
  // The canonical content root; present exactly when the service is initialized.
  std::optional<std::string> content_root;
  // The last file read from disk and verified; its bytes are wiped when released.
  content::LastFileCache last_file_cache;
};

}  // namespace vorlanta::host

// Platforms without a confinement mechanism that the service knows: the process goes on
// unconfined, relying on its own path checks alone.

#include "host/sandbox.h"

namespace vorlanta::host {

bool confine_to_content_root(const std::string&) noexcept { return false; }

}  // namespace vorlanta::host

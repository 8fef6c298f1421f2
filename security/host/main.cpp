// vorlanta-security: verifies signed envelopes and serves verified package content to the
// desktop application, one JSON request and one JSON response per line on standard input
// and output. It takes no arguments and writes nothing but response lines.

#include <csignal>

#include "config/build_config.h"
#include "host/crypto_startup.h"
#include "host/service_loop.h"
#include "host/service_state.h"

int main() {
  // First, before the key table or any request reaches OpenSSL: no configuration file and no
  // environment variable may change what the service answers.
  (void)vorlanta::host::start_crypto_without_configuration();
  // A closed standard output must end the service through a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  vorlanta::host::ServiceState state{
      .trusted_keys = vorlanta::envelopes::TrustedKeyTable::load(vorlanta::config::trusted_keys_text),
      .content_root = {},
      .last_file_cache = {}};
  vorlanta::host::run_service_loop(state, 0, 1);
  return 0;
}

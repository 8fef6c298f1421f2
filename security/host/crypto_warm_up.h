#pragma once
// OpenSSL fetches algorithm implementations lazily, on first use (the service starts it
// without a configuration file, see crypto_startup.h, but fetching may still need
// resources of the system). The service makes that first use just before it
// confines itself to its content root, so that nothing OpenSSL needs is out of reach later.

namespace vorlanta::host {

// Runs one Ed25519 verification and one SHA-256 digest, the two computations that requests
// need, and discards their results. Never fails outwardly.
void warm_up_crypto() noexcept;

}  // namespace vorlanta::host

#pragma once
// OpenSSL's own start-up, done by the service before anything else touches OpenSSL.
//
// Left to itself, OpenSSL reads a configuration file on first use (the system's
// openssl.cnf, or whatever OPENSSL_CONF names) and that file may change which providers
// answer, or load provider modules, that is code, from OPENSSL_MODULES. The service's
// answers must depend on its requests and its build alone, so it starts OpenSSL with no
// configuration: the built-in default provider serves every computation.

namespace vorlanta::host {

// Initialises OpenSSL without loading any configuration. Must run before the first other
// OpenSSL call of the process: later calls find the library initialised and load nothing.
// False when OpenSSL cannot be initialised; requests then answer for themselves.
bool start_crypto_without_configuration() noexcept;

}  // namespace vorlanta::host

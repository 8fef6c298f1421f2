// vorlanta-publish: the publisher's companion. Makes keys, signs envelopes, lays out game
// packages with their signed manifests, and checks what will ship as the service will.

#include <cstdio>
#include <string_view>
#include <vector>

#include "commands.h"

namespace {

constexpr std::string_view kUsage =
    "usage: vorlanta-publish <command> [options]\n"
    "\n"
    "commands:\n"
    "  keygen   --key-id ID --private-key FILE [--table FILE] [--add-to-table FILE] [--force]\n"
    "           make an Ed25519 key pair; the private key is written as PKCS#8 PEM (mode 0600);\n"
    "           prints the key id and the public key; --table writes a trusted key table with\n"
    "           this key; --add-to-table adds it to an existing table (rotating keys)\n"
    "  sign     --type release|package --key FILE --key-id ID --payload FILE [--out FILE]\n"
    "           sign the payload file's exact bytes into an envelope (JSON object)\n"
    "  package  --id ID --version VERSION --source DIR --content-root DIR --key FILE --key-id ID\n"
    "           [--out FILE]\n"
    "           lay out DIR's files below the content root and write the signed manifest\n"
    "  verify   --table FILE --type release|package [--issuer NAME] [--compact] ENVELOPE_FILE\n"
    "           verify the envelope as a service built with that key table does; prints the\n"
    "           payload (exit 0) or the service's error code and the reason (exit 1)\n"
    "  check    --table FILE --content-root DIR [--issuer NAME] [--json] MANIFEST_FILE\n"
    "           run every check of a content read on every file of the manifest; one line per\n"
    "           file; exit 0 only when the service would serve them all, 1 otherwise\n"
    "\n"
    "--issuer defaults to the issuer this tool was built with. Exit status 2: a command line\n"
    "that cannot be run, or an input file that cannot be read.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage.data(), args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  const std::string_view command = args[0];
  const std::span<const std::string_view> rest(args.data() + 1, args.size() - 1);
  if (command == "keygen") return vorlanta::publish::run_keygen(rest);
  if (command == "sign") return vorlanta::publish::run_sign(rest);
  if (command == "package") return vorlanta::publish::run_package(rest);
  if (command == "verify") return vorlanta::publish::run_verify(rest);
  if (command == "check") return vorlanta::publish::run_check(rest);
  std::fprintf(stderr, "vorlanta-publish: unknown command '%.*s' (try --help)\n", static_cast<int>(command.size()),
               command.data());
  return 2;
}

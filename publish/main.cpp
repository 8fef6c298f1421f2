// vorlanta-publish: the publisher's companion. Makes keys, signs envelopes and lays out
// game packages with their signed manifests.

#include <cstdio>
#include <string_view>
#include <vector>

#include "commands.h"

namespace {

constexpr std::string_view kUsage =
    "usage: vorlanta-publish <command> [options]\n"
    "\n"
    "commands:\n"
    "  keygen   --key-id ID --private-key FILE [--table FILE] [--force]\n"
    "           make an Ed25519 key pair; the private key is written as PKCS#8 PEM (mode 0600);\n"
    "           prints the key id and the public key; --table writes a trusted key table\n"
    "  sign     --type release|package --key FILE --key-id ID --payload FILE [--out FILE]\n"
    "           sign the payload file's exact bytes into an envelope (JSON object)\n"
    "  package  --id ID --version VERSION --source DIR --content-root DIR --key FILE --key-id ID\n"
    "           [--out FILE]\n"
    "           lay out DIR's files below the content root and write the signed manifest\n";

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
  std::fprintf(stderr, "vorlanta-publish: unknown command '%.*s' (try --help)\n", static_cast<int>(command.size()),
               command.data());
  return 2;
}

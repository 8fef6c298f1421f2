// vorlanta-publish sign --type release|package --key FILE --key-id ID --payload FILE [--out FILE]

#include <span>
#include <string>

#include "commands.h"
#include "envelopes/verify_envelope.h"
#include "publish/keys.h"
#include "publish/options.h"
#include "publish/signing.h"

namespace vorlanta::publish {
namespace {

constexpr std::string_view kCommand = "sign";

}  // namespace

int run_sign(std::span<const std::string_view> args) {
  Expected<Options> options = parse_options(args, {"--type", "--key", "--key-id", "--payload", "--out"}, {});
  if (!options) return refuse(kCommand, options.message() + " (try --help)", kUsageError);
  Expected<std::string> type = options->required("--type");
  if (!type) return refuse(kCommand, type.message(), kUsageError);
  Expected<std::string> key_path = options->required("--key");
  if (!key_path) return refuse(kCommand, key_path.message(), kUsageError);
  Expected<std::string> key_id = options->required("--key-id");
  if (!key_id) return refuse(kCommand, key_id.message(), kUsageError);
  Expected<std::string> payload_path = options->required("--payload");
  if (!payload_path) return refuse(kCommand, payload_path.message(), kUsageError);
  if (*type != "release" && *type != "package") {
    return refuse(kCommand, "--type must be release or package", kUsageError);
  }
  if (std::optional<std::string> problem = key_id_problem(*key_id)) return refuse(kCommand, *problem, kUsageError);

  Expected<EvpPkeyPtr> key = read_private_key(*key_path);
  if (!key) return refuse(kCommand, key.message(), kFailure);
  // The exact bytes are signed: no newline is added or removed.
  Expected<WipedChars> payload = read_file(*payload_path, envelopes::kMaxPayloadBytes);
  if (!payload) return refuse(kCommand, payload.message(), kFailure);
  const std::span<const unsigned char> payload_bytes(reinterpret_cast<const unsigned char*>(payload->data()),
                                                     payload->size());

  Expected<json::Value> envelope = sign_envelope(**key, *key_id, *type, payload_bytes);
  if (!envelope) return refuse(kCommand, envelope.message(), kFailure);
  Checked written = write_envelope(*envelope, options->value("--out"));
  if (!written) return refuse(kCommand, written.message(), kFailure);
  return 0;
}

}  // namespace vorlanta::publish

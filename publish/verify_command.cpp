// vorlanta-publish verify --table FILE --type release|package [--issuer NAME] [--compact] ENVELOPE_FILE
//
// Verifies an envelope file as "verify" does in a service built with that key table and
// issuer. Prints the verified payload and exits 0, or prints "<code>: <reason>" and exits 1.

#include <span>
#include <string>

#include "commands.h"
#include "json/writer.h"
#include "publish/envelope_file.h"
#include "publish/envelope_verdict.h"
#include "publish/file_io.h"
#include "publish/json_description.h"
#include "publish/options.h"
#include "publish/pretty_json.h"
#include "publish/service_trust.h"

namespace vorlanta::publish {
namespace {

constexpr std::string_view kCommand = "verify";

}  // namespace

int run_verify(std::span<const std::string_view> args) {
  Expected<Options> options = parse_options(args, {"--table", "--type", "--issuer"}, {"--compact"}, 1);
  if (!options) return refuse(kCommand, options.message() + " (try --help)", kUsageError);
  Expected<std::string> type = options->required("--type");
  if (!type) return refuse(kCommand, type.message(), kUsageError);
  if (*type != "release" && *type != "package") {
    return refuse(kCommand, "--type must be release or package", kUsageError);
  }
  Expected<ServiceTrust> trust = load_service_trust(*options);
  if (!trust) return refuse(kCommand, trust.message(), kUsageError);
  Expected<std::optional<json::Value>> file = read_envelope_file(std::string(options->operands()[0]));
  if (!file) return refuse(kCommand, file.message(), kUsageError);

  const Verdict<json::Value> verdict = judge_envelope(*file, *type, ErrorCode::invalid_input, *trust);
  if (const Refusal* refused = std::get_if<Refusal>(&verdict)) {
    const std::string line = std::string(wire_text(refused->code)) + ": " + refused->reason + "\n";
    Checked printed = write_stdout(terminal_safe(line));
    return printed ? kFailure : refuse(kCommand, printed.message(), kUsageError);
  }
  const json::Value& payload = std::get<json::Value>(verdict);
  Checked printed =
      write_stdout(terminal_safe(options->flag("--compact") ? json::to_string(payload) + "\n" : pretty(payload)));
  return printed ? 0 : refuse(kCommand, printed.message(), kUsageError);
}

}  // namespace vorlanta::publish

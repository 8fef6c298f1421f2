// vorlanta-publish check --table FILE --content-root DIR [--issuer NAME] [--json] MANIFEST_FILE
//
// Puts every file entry of a package manifest through the checks of a content read below
// the content root, as a service built with that key table and issuer would. One line per
// entry (or a JSON report); exits 0 when every entry would be served, 1 otherwise.

#include <sys/stat.h>

#include <span>
#include <string>

#include "commands.h"
#include "content/stored_location.h"
#include "publish/check_report.h"
#include "publish/envelope_file.h"
#include "publish/file_io.h"
#include "publish/json_description.h"
#include "publish/options.h"
#include "publish/package_check.h"
#include "publish/printable.h"
#include "publish/service_trust.h"

namespace vorlanta::publish {
namespace {

constexpr std::string_view kCommand = "check";

// The content root as the service holds it after "initialize": canonical. Unlike the
// service, the tool creates nothing: a root that is not there is a mistake in the command.
Expected<std::string> canonical_folder(const std::string& path) {
  const std::optional<WipedString> resolved = path.empty() ? std::nullopt : content::resolve_path(path);
  struct stat status {};
  if (!resolved || ::stat(resolved->c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return fail("the content root '" + printable(path) + "' is not a folder");
  }
  return std::string(std::string_view(*resolved));
}

}  // namespace

int run_check(std::span<const std::string_view> args) {
  Expected<Options> options = parse_options(args, {"--table", "--content-root", "--issuer"}, {"--json"}, 1);
  if (!options) return refuse(kCommand, options.message() + " (try --help)", kUsageError);
  Expected<std::string> root_option = options->required("--content-root");
  if (!root_option) return refuse(kCommand, root_option.message(), kUsageError);
  Expected<ServiceTrust> trust = load_service_trust(*options);
  if (!trust) return refuse(kCommand, trust.message(), kUsageError);
  Expected<std::string> content_root = canonical_folder(*root_option);
  if (!content_root) return refuse(kCommand, content_root.message(), kUsageError);
  const std::string manifest_path(options->operands()[0]);
  Expected<std::optional<json::Value>> file = read_envelope_file(manifest_path);
  if (!file) return refuse(kCommand, file.message(), kUsageError);

  const PackageCheck check = check_package(*file, *trust, *content_root);
  const std::string report = options->flag("--json") ? report_json(check, manifest_path, *content_root)
                                                      : report_text(check, manifest_path);
  Checked printed = write_stdout(terminal_safe(report));
  if (!printed) return refuse(kCommand, printed.message(), kUsageError);
  return check.served() ? 0 : kFailure;
}

}  // namespace vorlanta::publish

#include "publish/entry_check.h"

#include <sys/stat.h>

#include <unordered_map>

#include "content/sha256_hex.h"
#include "content/stored_file.h"
#include "content/stored_location.h"
#include "params/parameters.h"
#include "publish/json_description.h"
#include "publish/printable.h"

namespace vorlanta::publish {
namespace {

std::string described_member(const json::Value& entry, std::string_view name) {
  const json::Value* member = params::find(entry, name);
  return member == nullptr ? "missing" : shown(*member);
}

Refusal refused_declaration(ErrorCode code, const json::Value& entry) {
  if (!content::entry_path(entry)) {
    if (code == ErrorCode::invalid_path) {
      return {code, "\"path\" " + described_member(entry, "path") +
                        " is not \"data/\" followed by a name segment (1 to 180 of A-Z a-z 0-9 . - _, not . or ..)"};
    }
    return {code, "\"path\" is " + described_member(entry, "path") + "; it must be a string of 1 to 19999 bytes"};
  }
  return {code, "\"sha256\" is " + described_member(entry, "sha256") + "; it must be a string of 1 to 19999 bytes"};
}

// The stored size, for the message only: the verdict was taken on the opened file.
std::optional<std::uint64_t> size_on_disk(const std::string& stored_path) {
  struct stat status {};
  if (::stat(stored_path.c_str(), &status) != 0 || status.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

Refusal refused_stored_file(ErrorCode code, std::string_view content_root, const std::string& stored_path,
                            const json::Value& entry) {
  const std::string shown_path = printable(stored_path);
  switch (code) {
    case ErrorCode::invalid_path: {
      const std::optional<WipedString> resolved = content::resolve_path(stored_path);
      return {code, shown_path + " leads to " + printable(resolved ? std::string_view(*resolved) : "?") +
                        ", outside the content root " +
                        printable(content_root)};
    }
    case ErrorCode::invalid_size: {
      const std::optional<std::uint64_t> declared = content::entry_size(entry);
      if (!declared) {
        return {code, "\"size\" is " + described_member(entry, "size") + "; it must be an unsigned integer"};
      }
      const std::optional<std::uint64_t> stored = size_on_disk(stored_path);
      const std::string found = stored ? std::to_string(*stored) : "?";
      if (stored && *stored > content::kMaxStoredFileBytes) {
        return {code, shown_path + " is " + found + " bytes; a read serves at most 536870912"};
      }
      return {code, shown_path + " is " + found + " bytes; the manifest declares " + std::to_string(*declared)};
    }
    case ErrorCode::missing_file:
      return {code, shown_path + " is missing, cannot be reached or read, or is not a regular file"};
    default:
      return {code, shown_path + " cannot be read"};
  }
}

Refusal refused_content(ErrorCode code, const std::string& stored_path, std::span<const unsigned char> bytes,
                        std::string_view declared_sha256) {
  if (code != ErrorCode::corrupt_package) return {code, "SHA-256 cannot be computed (OpenSSL refused)"};
  return {code, "the SHA-256 of " + printable(stored_path) + " is " + content::sha256_hex(bytes).value_or("?") +
                    "; the manifest declares " + quoted(declared_sha256)};
}

// The entry's own checks, once it is known to be the one a read of its path reaches.
std::optional<Refusal> check_reachable_entry(const json::Value& entry, const content::PackageIdentity& package,
                                             std::string_view content_root) {
  const Result<content::DeclaredFile> declared = content::declared_file(entry);
  if (!declared) return refused_declaration(declared.error(), entry);
  // A read computes the entry digest for its cache before it touches the disk.
  if (const Result<std::string> digest = content::entry_digest(entry); !digest) {
    return Refusal{digest.error(), "SHA-256 cannot be computed (OpenSSL refused)"};
  }
  const std::string stored_path(std::string_view(
      content::compose_stored_path(content_root, package.package_id, package.package_version, declared->path)));
  const Result<WipedBytes> bytes =
      content::read_stored_file(content_root, package, declared->path, content::entry_size(entry));
  if (!bytes) return refused_stored_file(bytes.error(), content_root, stored_path, entry);
  if (const Status intact = content::check_integrity(*bytes, declared->sha256); !intact) {
    return refused_content(intact.error(), stored_path, *bytes, declared->sha256);
  }
  return std::nullopt;
}

}  // namespace

EntryOutcome check_entry(const json::Value& manifest, std::size_t index, std::size_t reached,
                         const content::PackageIdentity& package, std::string_view content_root) {
  const json::Array& files = *params::find(manifest, "files")->as_array();
  const json::Value& entry = files[index];
  const json::Value* logical_member = params::find(entry, "logicalPath");
  const json::String* logical_path = logical_member == nullptr ? nullptr : logical_member->as_string();
  EntryOutcome outcome{index, std::nullopt, std::nullopt};
  if (logical_path != nullptr) outcome.logical_path = *logical_path;
  if (entry.as_object() == nullptr) {
    outcome.refusal = Refusal{ErrorCode::invalid_file,
                              "the entry is " + std::string(kind_name(entry)) + ", not an object: no read reaches it"};
    return outcome;
  }
  if (logical_path == nullptr) {
    const std::string what = logical_member == nullptr ? "the entry has no \"logicalPath\""
                                                       : "\"logicalPath\" is " + shown(*logical_member) + ", not a string";
    outcome.refusal = Refusal{ErrorCode::invalid_file, what + ": no read can ask for it"};
    return outcome;
  }
  // A read takes its "logicalPath" parameter by the rule for required strings.
  if (const Result<std::string_view> asked = params::required_string(entry, "logicalPath"); !asked) {
    outcome.refusal = Refusal{asked.error(),
                              "\"logicalPath\" is empty or longer than 19999 bytes: no read can ask "
                              "for it"};
    return outcome;
  }
  if (reached != index) {
    outcome.refusal = Refusal{ErrorCode::invalid_file, "files[" + std::to_string(reached) +
                                                           "] has the same \"logicalPath\": reads of it get that entry"};
    return outcome;
  }
  outcome.refusal = check_reachable_entry(entry, package, content_root);
  return outcome;
}

std::vector<std::size_t> first_entries(const json::Array& files) {
  std::unordered_map<std::string_view, std::size_t> first;
  std::vector<std::size_t> reached(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const json::String* text = content::entry_logical_path(files[i]);
    reached[i] = text == nullptr ? i : first.try_emplace(*text, i).first->second;
  }
  return reached;
}

}  // namespace vorlanta::publish

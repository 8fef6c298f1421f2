#pragma once
// The trusted key table: key id -> public-key text (43 characters of base64url), built in
// at build time and read-only once loaded.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vorlanta::envelopes {

class TrustedKeyTable {
 public:
  TrustedKeyTable() = default;

  // Parses the table text: one JSON object whose member values are all strings; a repeated
  // id keeps its later value. Any other text yields an empty table. Key texts are kept as
  // written and are not checked here.
  static TrustedKeyTable load(std::string_view text);

  // The public-key text stored under exactly this id.
  std::optional<std::string_view> find(std::string_view key_id) const;
  std::size_t size() const noexcept { return keys_.size(); }

 private:
  std::map<std::string, std::string, std::less<>> keys_;
};

}  // namespace vorlanta::envelopes

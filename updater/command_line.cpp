#include "command_line.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace vorlanta::updater {

namespace {

// Follows the parser's events for the string value of member "command" of the top-level
// object, while the parser checks the whole line, without building the document: nesting then
// costs the parser a bit per level, where a document would cost a value per level and let one
// deep line take gigabytes.
class CommandFinder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // The value of the last member "command" of the top-level object, if that is a string.
  const std::optional<std::string>& command() const noexcept { return command_; }

  bool null() override { return scalar(nullptr); }
  bool boolean(bool) override { return scalar(nullptr); }
  bool number_integer(number_integer_t) override { return scalar(nullptr); }
  bool number_unsigned(number_unsigned_t) override { return scalar(nullptr); }
  bool number_float(number_float_t, const string_t&) override { return scalar(nullptr); }
  bool string(string_t& text) override { return scalar(&text); }
  bool binary(binary_t&) override { return scalar(nullptr); }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    // Keys come only in objects, so depth 1 is the top-level object.
    at_command_ = depth_ == 1 && name == "command";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // The value of a member "command" that is not a string undoes an earlier one, as the last
  // of repeated members is the one that counts.
  bool scalar(const string_t* text) {
    if (std::exchange(at_command_, false)) {
      command_ = text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
    }
    return true;
  }
  bool open() {
    scalar(nullptr);
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool at_command_ = false;
  std::optional<std::string> command_;
};

}  // namespace

std::string command_name_of(std::string_view line) {
  // No JSON text holds a raw NUL byte, but the parser takes one as the end of its input and
  // would accept whatever came before it.
  if (line.find('\0') != std::string_view::npos) return "cancel";
  try {
    CommandFinder finder;
    if (nlohmann::json::sax_parse(line.begin(), line.end(), &finder) && finder.command()) {
      return *finder.command();
    }
  } catch (const std::exception&) {
    // Only running out of memory gets here; malformed input is a value, not an exception.
  }
  return "cancel";
}

}  // namespace vorlanta::updater

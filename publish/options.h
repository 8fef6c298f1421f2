#pragma once
// The command-line options of one subcommand: "--name value" pairs and "--name" flags,
// each at most once, nothing else.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "publish/expected.h"

namespace vorlanta::publish {

class Options {
 public:
  // The value given for name, if it was given.
  std::optional<std::string_view> value(std::string_view name) const;
  // The value given for name; a failure that names the missing option otherwise.
  Expected<std::string> required(std::string_view name) const;
  bool flag(std::string_view name) const { return flags_.count(name) != 0; }

  friend Expected<Options> parse_options(std::span<const std::string_view> args,
                                         std::initializer_list<std::string_view> value_options,
                                         std::initializer_list<std::string_view> flag_options);

 private:
  std::map<std::string_view, std::string_view, std::less<>> values_;
  std::set<std::string_view, std::less<>> flags_;
};

// Refuses unknown options, repeated options, an option without its value and any argument
// that is not an option.
Expected<Options> parse_options(std::span<const std::string_view> args,
                                std::initializer_list<std::string_view> value_options,
                                std::initializer_list<std::string_view> flag_options);

// Writes "vorlanta-publish: <command>: <message>" as one line on standard error.
void report(std::string_view command, std::string_view message);

// Exit statuses: 2 for a command line that cannot be run, 1 for a failure while running.
inline constexpr int kUsageError = 2;
inline constexpr int kFailure = 1;

}  // namespace vorlanta::publish

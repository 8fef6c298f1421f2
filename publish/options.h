#pragma once
// The command-line options of one subcommand: "--name value" pairs and "--name" flags,
// each at most once, nothing else.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "publish/expected.h"

namespace vorlanta::publish {

class Options {
 public:
  // The value given for name, if it was given.
  std::optional<std::string_view> value(std::string_view name) const;
  // The value given for name; a failure that names the missing option otherwise.
  Expected<std::string> required(std::string_view name) const;
  bool flag(std::string_view name) const { return flags_.count(name) != 0; }
  // The arguments that are not options, in command-line order.
  const std::vector<std::string_view>& operands() const noexcept { return operands_; }

  friend Expected<Options> parse_options(std::span<const std::string_view> args,
                                         std::initializer_list<std::string_view> value_options,
                                         std::initializer_list<std::string_view> flag_options,
                                         std::size_t operand_count);

 private:
  std::map<std::string_view, std::string_view, std::less<>> values_;
  std::set<std::string_view, std::less<>> flags_;
  std::vector<std::string_view> operands_;
};

// Refuses unknown options, repeated options, an option without its value, and any number
// of arguments that are not options (operands, e.g. file names) other than operand_count.
// An operand may not begin with "--"; "./--name" reaches such a file.
Expected<Options> parse_options(std::span<const std::string_view> args,
                                std::initializer_list<std::string_view> value_options,
                                std::initializer_list<std::string_view> flag_options,
                                std::size_t operand_count = 0);

// Writes "vorlanta-publish: <command>: <message>" as one line on standard error.
void report(std::string_view command, std::string_view message);

// Reports message as report() does and returns status: how a command gives up, in one
// `return refuse(...)` at each point where it does.
int refuse(std::string_view command, std::string_view message, int status);

// Exit statuses: 2 for a command line that cannot be run, 1 for a failure while running.
// verify and check answer 1 only for a refusal of the service, and 2 as well when an input
// they were given cannot be read, so that 1 always means "the service would refuse this".
inline constexpr int kUsageError = 2;
inline constexpr int kFailure = 1;

}  // namespace vorlanta::publish

#include "publish/options.h"

#include <algorithm>
#include <cstdio>

namespace vorlanta::publish {
namespace {

bool contains(std::initializer_list<std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::optional<std::string_view> Options::value(std::string_view name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

Expected<std::string> Options::required(std::string_view name) const {
  const std::optional<std::string_view> given = value(name);
  if (!given) return fail("missing option " + std::string(name));
  return std::string(*given);
}

Expected<Options> parse_options(std::span<const std::string_view> args,
                                std::initializer_list<std::string_view> value_options,
                                std::initializer_list<std::string_view> flag_options,
                                std::size_t operand_count) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view name = args[i];
    const bool takes_value = contains(value_options, name);
    if (!takes_value && !contains(flag_options, name)) {
      // Names are printed only when they look like options: an argument may be anything.
      if (name.starts_with("--")) return fail("unknown option " + std::string(name));
      if (options.operands_.size() == operand_count) {
        return fail(operand_count == 0 ? "unexpected argument (options are --name value)" : "too many arguments");
      }
      options.operands_.push_back(name);
      continue;
    }
    if (options.values_.count(name) != 0 || options.flags_.count(name) != 0) {
      return fail("option " + std::string(name) + " given twice");
    }
    if (!takes_value) {
      options.flags_.insert(name);
      continue;
    }
    if (i + 1 == args.size()) return fail("option " + std::string(name) + " needs a value");
    options.values_.emplace(name, args[++i]);
  }
  if (options.operands_.size() != operand_count) return fail("missing argument");
  return options;
}

void report(std::string_view command, std::string_view message) {
  std::fprintf(stderr, "vorlanta-publish: %.*s: %.*s\n", static_cast<int>(command.size()), command.data(),
               static_cast<int>(message.size()), message.data());
}

int refuse(std::string_view command, std::string_view message, int status) {
  report(command, message);
  return status;
}

}  // namespace vorlanta::publish

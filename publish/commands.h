#pragma once
// The subcommands of vorlanta-publish. Each takes the arguments after its own name, prints
// its refusals as one line on standard error and returns the process exit status.

#include <span>
#include <string_view>

namespace vorlanta::publish {

int run_keygen(std::span<const std::string_view> args);
int run_sign(std::span<const std::string_view> args);
int run_package(std::span<const std::string_view> args);
int run_verify(std::span<const std::string_view> args);
int run_check(std::span<const std::string_view> args);

}  // namespace vorlanta::publish

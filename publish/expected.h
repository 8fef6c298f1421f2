#pragma once
// Expected<T>: a value, or a message for the publisher that says what is wrong. The tool
// speaks to a person, so its failures carry text, unlike the service's error codes.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

#include "support/result.h"

namespace vorlanta::publish {

struct Failure {
  std::string message;
};

template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}            // NOLINT: implicit by design
  Expected(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT: implicit by design

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & {
    assert(ok());
    return *std::get_if<0>(&state_);
  }
  T&& value() && {
    assert(ok());
    return std::move(*std::get_if<0>(&state_));
  }
  T* operator->() { return &value(); }
  T& operator*() & { return value(); }

  const std::string& message() const {
    assert(!ok());
    return std::get_if<1>(&state_)->message;
  }

 private:
  std::variant<T, Failure> state_;
};

using Checked = Expected<Done>;

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

}  // namespace vorlanta::publish

#pragma once
// Result<T>: either a value or one ErrorCode. Failures are values; nothing throws across a
// request handler.

#include <cassert>
#include <utility>
#include <variant>

#include "support/error_code.h"

namespace vorlanta {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(ErrorCode code) : state_(std::in_place_index<1>, code) {}       // NOLINT: implicit by design

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & {
    assert(ok());
    return *std::get_if<0>(&state_);
  }
  const T& value() const& {
    assert(ok());
    return *std::get_if<0>(&state_);
  }
  T&& value() && {
    assert(ok());
    return std::move(*std::get_if<0>(&state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  ErrorCode error() const {
    assert(!ok());
    return *std::get_if<1>(&state_);
  }

 private:
  std::variant<T, ErrorCode> state_;
};

// Result of an operation that yields nothing but success or a code.
struct Done {};
using Status = Result<Done>;

}  // namespace vorlanta

#pragma once
// The service's answer as the publisher's tool reports it: the code the service would
// answer, always computed by the service's own functions, and a reason for a person.

#include <string>
#include <variant>

#include "support/error_code.h"

namespace vorlanta::publish {

struct Refusal {
  ErrorCode code;
  std::string reason;  // one line; never key material
};

// What the service would hand back (T), or its refusal.
template <class T>
using Verdict = std::variant<T, Refusal>;

}  // namespace vorlanta::publish

// C++ owners for the framework's reference-counted callables (see vorlanta_update_framework.h).
//
// `Callable` holds one reference: copying it retains, destroying it releases. `retain`
// makes an owner from a callable that was only borrowed (an argument of a callback);
// `adopt` takes over a reference that the caller already holds. `make_action`,
// `make_choice_reply` and `make_permission_reply` wrap a C++ function in a new callable
// whose first reference the returned owner holds; frameworks and tests use them.
//
// Calling an empty owner does nothing. All references are taken and dropped on the main
// thread, so the count needs no atomics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "framework/vorlanta_update_framework.h"

namespace vorlanta::updater {

template <typename Raw, typename... Args>
class Callable {
 public:
  Callable() noexcept = default;

  static Callable retain(const Raw& borrowed) {
    if (borrowed.retain != nullptr) borrowed.retain(borrowed.context);
    return Callable(borrowed);
  }
  static Callable adopt(const Raw& owned) noexcept { return Callable(owned); }

  Callable(const Callable& other) : raw_(other.raw_), engaged_(other.engaged_) {
    if (engaged_ && raw_.retain != nullptr) raw_.retain(raw_.context);
  }
  Callable(Callable&& other) noexcept
      : raw_(other.raw_), engaged_(std::exchange(other.engaged_, false)) {}
  Callable& operator=(Callable other) noexcept {
    std::swap(raw_, other.raw_);
    std::swap(engaged_, other.engaged_);
    return *this;
  }
  ~Callable() { reset(); }

  void reset() noexcept {
    if (std::exchange(engaged_, false) && raw_.release != nullptr) raw_.release(raw_.context);
  }

  explicit operator bool() const noexcept { return engaged_ && raw_.call != nullptr; }

  void operator()(Args... args) const {
    if (*this) raw_.call(raw_.context, args...);
  }

  // The C struct, for passing as a borrowed argument while this owner lives.
  const Raw& raw() const noexcept { return raw_; }

  // Gives this owner's reference away (to a queue that takes over a task).
  Raw detach() noexcept {
    engaged_ = false;
    return raw_;
  }

 private:
  explicit Callable(const Raw& raw) noexcept : raw_(raw), engaged_(true) {}

  Raw raw_{};
  bool engaged_ = false;
};

using Action = Callable<VUFAction>;
using ChoiceReply = Callable<VUFChoiceReply, int64_t>;
using PermissionReply = Callable<VUFPermissionReply, VUFPermissionAnswer>;

namespace callable_detail {

template <typename... Args>
struct Box {
  std::function<void(Args...)> function;
  std::size_t references = 1;

  static void call(void* context, Args... args) { static_cast<Box*>(context)->function(args...); }
  static void retain(void* context) { ++static_cast<Box*>(context)->references; }
  static void release(void* context) {
    auto* box = static_cast<Box*>(context);
    if (--box->references == 0) delete box;
  }
};

template <typename Raw, typename... Args>
Callable<Raw, Args...> make(std::function<void(Args...)> function) {
  auto* box = new Box<Args...>{std::move(function)};
  Raw raw{};
  raw.call = &Box<Args...>::call;
  raw.context = box;
  raw.retain = &Box<Args...>::retain;
  raw.release = &Box<Args...>::release;
  return Callable<Raw, Args...>::adopt(raw);
}

}  // namespace callable_detail

inline Action make_action(std::function<void()> function) {
  return callable_detail::make<VUFAction>(std::move(function));
}
inline ChoiceReply make_choice_reply(std::function<void(int64_t)> function) {
  return callable_detail::make<VUFChoiceReply>(std::move(function));
}
inline PermissionReply make_permission_reply(std::function<void(VUFPermissionAnswer)> function) {
  return callable_detail::make<VUFPermissionReply>(std::move(function));
}

}  // namespace vorlanta::updater

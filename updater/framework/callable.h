// C++ owners for the framework's reference-counted callables (see vorlanta_update_framework.h).
//
// An owner may hold a reference, which it releases when it goes: `retain` takes one from a
// callable that was only borrowed, `adopt` takes over one that the caller already holds, and
// a copy takes one of its own. `borrow` makes an owner that holds none, for a callable that is
// used only while the call that lent it lasts; copying it (to keep it) takes a reference. A
// callable without `retain` is never counted: its owners keep it without calling its
// `release`, since no reference was added that could be dropped. `make_action`,
// `make_choice_reply` and `make_permission_reply` wrap a C++ function in a new callable whose
// first reference the returned owner holds; frameworks and tests use them.
//
// Calling an empty owner does nothing. The updater takes and drops references on the main
// thread only; the callables made here count with atomics all the same, so that a framework
// may pass them between its own threads.
#pragma once

#include <atomic>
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

  static Callable retain(const Raw& borrowed) noexcept {
    const bool counted = borrowed.retain != nullptr;
    if (counted) borrowed.retain(borrowed.context);
    return Callable(borrowed, counted);
  }
  static Callable adopt(const Raw& owned) noexcept { return Callable(owned, true); }
  static Callable borrow(const Raw& borrowed) noexcept { return Callable(borrowed, false); }

  Callable(const Callable& other) noexcept
      : raw_(other.raw_), engaged_(other.engaged_), counted_(false) {
    if (engaged_ && raw_.retain != nullptr) {
      raw_.retain(raw_.context);
      counted_ = true;
    }
  }
  Callable(Callable&& other) noexcept
      : raw_(other.raw_),
        engaged_(std::exchange(other.engaged_, false)),
        counted_(std::exchange(other.counted_, false)) {}
  Callable& operator=(Callable other) noexcept {
    std::swap(raw_, other.raw_);
    std::swap(engaged_, other.engaged_);
    std::swap(counted_, other.counted_);
    return *this;
  }
  ~Callable() { reset(); }

  void reset() noexcept {
    const bool was_engaged = std::exchange(engaged_, false);
    const bool owned_reference = std::exchange(counted_, false);
    if (was_engaged && owned_reference && raw_.release != nullptr) raw_.release(raw_.context);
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
    counted_ = false;
    return raw_;
  }

 private:
  Callable(const Raw& raw, bool counted) noexcept : raw_(raw), engaged_(true), counted_(counted) {}

  Raw raw_{};
  bool engaged_ = false;
  bool counted_ = false;  // whether this owner holds a reference it must release
};

using Action = Callable<VUFAction>;
using ChoiceReply = Callable<VUFChoiceReply, int64_t>;
using PermissionReply = Callable<VUFPermissionReply, VUFPermissionAnswer>;

namespace callable_detail {

template <typename... Args>
struct Box {
  std::function<void(Args...)> function;
  std::atomic<std::size_t> references = 1;

  static void call(void* context, Args... args) { static_cast<Box*>(context)->function(args...); }
  static void retain(void* context) noexcept { ++static_cast<Box*>(context)->references; }
  static void release(void* context) noexcept {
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

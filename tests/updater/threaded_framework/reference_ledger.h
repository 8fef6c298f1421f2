// Callables of the threaded test framework whose references are counted in one ledger for the
// whole library, so that the framework can tell, when it is unloaded, whether the updater let
// go of everything it retained.
//
// Boxes are never freed before the library is unloaded: a release beyond the last reference
// then shows up as a count below zero instead of a use after free.
#pragma once

#include <cstdint>
#include <functional>

#include "framework/vorlanta_update_framework.h"

namespace vorlanta::updater::threaded {

// A new action and choice reply whose one reference the caller holds (the caller passes it on
// to the queue, or drops it with drop_* after handing the callable out as a borrowed argument).
VUFAction counted_action(std::function<void()> body);
VUFChoiceReply counted_choice_reply(std::function<void(std::int64_t)> body);
void drop(const VUFAction& action);
void drop(const VUFChoiceReply& reply);

// An action without `retain`, valid until the library is unloaded: the updater must keep it
// without counting, and any call of its `release` is a release too many.
VUFAction uncounted_action(std::function<void()> body);

// Where the report goes when the library is unloaded: one JSON line appended to `path`,
// {"report":"unload","outstanding":n,"overReleased":bool}.
void report_at_unload_to(const char* path);

}  // namespace vorlanta::updater::threaded

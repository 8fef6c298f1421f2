// Copies, moves and the builders of JSON values with each of their allocations failing in
// turn (the first, then the second, and so on, until one run needs no more than it got):
// std::bad_alloc leaves the call, the source and the target are as they were, nothing is
// released twice and nothing leaks. Sources of every storage: a parsed document's root, a
// value that borrows from a document, and an owned copy. And the streaming writer, which
// must allocate all it needs before its first character.

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "failing_allocation.h"
#include "json/reader.h"
#include "json/writer.h"

namespace vorlanta::json {
namespace {

using vorlanta::testing::allocations_since_armed;
using vorlanta::testing::armed_allocation_failed;
using vorlanta::testing::fail_allocation;
using vorlanta::testing::live_allocations;

constexpr std::size_t kMostAllocations = 1000;

// What one run works on: a parsed document, a value to copy or to add (`source`), and a
// value that the step changes (`target`).
struct Scene {
  std::optional<Value> document;
  Value source;
  Value target;
};

// Runs `act` on a fresh scene with its first, second, third... allocation failing, until a
// run finishes without reaching the failing allocation: `unchanged` checks a scene after a
// run that failed, `done` the scene of the run that finished. Returns how many allocations
// the finished run made.
template <class Make, class Act, class Done, class Unchanged>
std::size_t each_allocation_failing_in_turn(Make make, Act act, Done done, Unchanged unchanged) {
  for (std::size_t n = 1; n <= kMostAllocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    const std::size_t live_before = live_allocations();
    bool failed = false;
    {
      Scene scene = make();
      bool threw = false;
      fail_allocation(n);
      try {
        act(scene);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      failed = armed_allocation_failed();
      fail_allocation(0);
      EXPECT_EQ(threw, failed) << "the failed allocation must leave the call, and only it";
      if (failed) {
        unchanged(scene);
      } else {
        done(scene);
      }
    }
    EXPECT_EQ(live_allocations(), live_before) << "a block leaked, or was released twice";
    if (!failed) return n - 1;
  }
  ADD_FAILURE() << "still failing after " << kMostAllocations << " allocations";
  return kMostAllocations;
}

Value parsed(const std::string& text) {
  std::optional<Value> value = parse(text);
  if (!value) throw std::invalid_argument("not JSON: " + text);
  return std::move(*value);
}

// The first element or member value of a parsed container, which borrows from the document.
const Value& first_part(const Value& root) {
  if (const Array* array = root.as_array()) return array->front();
  return root.as_object()->begin()->value;
}

// A value that the reader hands out as const. Moving from it must copy it and leave it as it
// is: it belongs to the document.
Value& movable(const Value& borrowed) { return const_cast<Value&>(borrowed); }

// Sources with arrays and objects at every depth, and strings to copy at the leaves.
const std::vector<std::string> kTexts = {
    R"({"a":"x","b":"y"})",
    R"([["x","y"]])",
    R"({"list":[1,"two",{"three":[3,"3"]}],"o":{"p":{"q":["r",{}]}},"s":"text"})",
    R"([{"a":[{"b":["c","d"]}]},"e",[[["f"]]],{"g":{"h":"i"},"j":[]}])",
    R"([{"only":"member"}])",
};

constexpr const char* kOldTarget = R"({"old":["target",{"kept":"as it was"}]})";

// How a case takes its source from the parsed document.
enum class From { root, borrowed_part, owned_copy };

Scene scene_with_source(const std::string& text, From from) {
  Scene scene;
  scene.document = parsed(text);
  scene.target = parsed(kOldTarget);
  if (from == From::owned_copy) scene.source = Value(*scene.document);
  return scene;
}

// The value that a case copies or moves.
const Value& source_of(const Scene& scene, From from) {
  switch (from) {
    case From::root: return *scene.document;
    case From::borrowed_part: return first_part(*scene.document);
    case From::owned_copy: return scene.source;
  }
  return scene.source;
}

std::string expected_text(const std::string& text, From from) {
  return from == From::borrowed_part ? to_string(first_part(parsed(text))) : text;
}

void expect_source_unchanged(const Scene& scene, const std::string& text, From from) {
  EXPECT_EQ(to_string(*scene.document), text);
  EXPECT_EQ(to_string(source_of(scene, from)), expected_text(text, from));
}

struct SourceCase {
  const char* name;
  From from;
};
const SourceCase kSources[] = {
    {"the root of a document", From::root},
    {"a part that borrows from a document", From::borrowed_part},
    {"an owned copy", From::owned_copy},
};

TEST(ValueOutOfMemory, CopyConstructionThrowsAndLeavesTheSourceAsItWas) {
  for (const SourceCase& from : kSources) {
    for (const std::string& text : kTexts) {
      SCOPED_TRACE(std::string(from.name) + ": " + text);
      std::optional<Value> copy;
      const std::size_t allocations = each_allocation_failing_in_turn(
          [&] { return scene_with_source(text, from.from); },
          [&](Scene& scene) { copy.emplace(source_of(scene, from.from)); },
          [&](Scene& scene) {
            expect_source_unchanged(scene, text, from.from);
            EXPECT_EQ(to_string(*copy), expected_text(text, from.from));
            copy.reset();
          },
          [&](Scene& scene) {
            expect_source_unchanged(scene, text, from.from);
            EXPECT_FALSE(copy);
          });
      EXPECT_GT(allocations, 0u);  // the copy owns its strings and containers
    }
  }
}

TEST(ValueOutOfMemory, CopyAssignmentThrowsAndLeavesBothAsTheyWere) {
  for (const SourceCase& from : kSources) {
    for (const std::string& text : kTexts) {
      SCOPED_TRACE(std::string(from.name) + ": " + text);
      each_allocation_failing_in_turn(
          [&] { return scene_with_source(text, from.from); },
          [&](Scene& scene) { scene.target = source_of(scene, from.from); },
          [&](Scene& scene) {
            expect_source_unchanged(scene, text, from.from);
            EXPECT_EQ(to_string(scene.target), expected_text(text, from.from));
          },
          [&](Scene& scene) {
            expect_source_unchanged(scene, text, from.from);
            EXPECT_EQ(to_string(scene.target), kOldTarget);
          });
    }
  }
}

// A borrowed value is copied when moved (construction and assignment alike); a value that
// owns its storage, or a document's root, hands it over without allocating.
TEST(ValueOutOfMemory, MovesCopyOnlyWhatIsBorrowed) {
  for (const SourceCase& from : kSources) {
    for (const bool assign : {false, true}) {
      for (const std::string& text : kTexts) {
        SCOPED_TRACE(std::string(from.name) + (assign ? ", move-assigned: " : ", move-constructed: ") + text);
        std::optional<Value> moved;
        const std::size_t allocations = each_allocation_failing_in_turn(
            [&] { return scene_with_source(text, from.from); },
            [&](Scene& scene) {
              Value& source = movable(source_of(scene, from.from));
              if (assign) {
                scene.target = std::move(source);
              } else {
                moved.emplace(std::move(source));
              }
            },
            [&](Scene& scene) {
              const Value& result = assign ? scene.target : *moved;
              EXPECT_EQ(to_string(result), expected_text(text, from.from));
              if (from.from == From::borrowed_part) expect_source_unchanged(scene, text, from.from);
              moved.reset();
            },
            [&](Scene& scene) {
              expect_source_unchanged(scene, text, from.from);
              EXPECT_EQ(to_string(scene.target), kOldTarget);
              EXPECT_FALSE(moved);
            });
        if (from.from == From::borrowed_part) {
          EXPECT_GT(allocations, 0u);
        } else {
          EXPECT_EQ(allocations, 0u);
        }
      }
    }
  }
}

TEST(ValueOutOfMemory, AssigningAPartOfTheTargetToItThrowsAndLeavesItAsItWas) {
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    each_allocation_failing_in_turn(
        [&] {
          Scene scene;
          scene.document = parsed(text);
          scene.target = Value(*scene.document);
          return scene;
        },
        [&](Scene& scene) { scene.target = first_part(scene.target); },
        [&](Scene& scene) { EXPECT_EQ(to_string(scene.target), expected_text(text, From::borrowed_part)); },
        [&](Scene& scene) { EXPECT_EQ(to_string(scene.target), text); });
  }
}

// Mutable access to a document's root makes it an owned copy first; when that copy fails the
// root still reads as the document.
TEST(ValueOutOfMemory, MutableAccessToARootThrowsAndLeavesTheRootAsItWas) {
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    each_allocation_failing_in_turn(
        [&] {
          Scene scene;
          scene.target = parsed(text);
          return scene;
        },
        [&](Scene& scene) {
          if (scene.target.kind() == Kind::Array) {
            scene.target.as_array()->push_back(Value("added"));
          } else {
            scene.target.as_object()->set("added", Value("added"));
          }
        },
        [&](Scene& scene) {
          const std::string written = to_string(scene.target);
          EXPECT_NE(written, text);
          EXPECT_NE(written.find("\"added\""), std::string::npos);
        },
        [&](Scene& scene) { EXPECT_EQ(to_string(scene.target), text); });
  }
}

// ---- The builders, on every storage an array or object can have.

// How a case makes the array or object that it adds to.
enum class Container { empty, owned_with_room, owned_full, borrowed };

struct ContainerCase {
  const char* name;
  Container container;
  const char* array_text;   // the array added to (for `borrowed`: the document's second element)
  const char* object_text;  // the object added to, likewise
};
// A borrowed container lies in its document's block just below the elements or members of
// the container that closed before it in the text: anything written past its end lands on
// those.
const ContainerCase kContainers[] = {
    {"empty", Container::empty, "[]", "{}"},
    {"owned, with room", Container::owned_with_room, R"(["a",["b"]])", R"({"b":["b"],"d":"d"})"},
    {"owned, full", Container::owned_full, R"(["a",["b"],{"c":"c"},"d"])", R"({"b":["b"],"d":"d","f":{},"h":"h"})"},
    {"borrowed", Container::borrowed, R"([{"k":"v"},["a",["b"],"c"]])", R"([{"k":"v"},{"b":["b"],"d":"d"}])"},
};

// The container of a case, in the scene's target (owned) or, for `borrowed`, in its document.
Scene scene_with_container(const ContainerCase& c, const char* text, const std::string& added_text) {
  Scene scene;
  scene.source = parsed(added_text);
  switch (c.container) {
    case Container::empty:
      scene.target = parsed(text);
      break;
    case Container::owned_with_room:
    case Container::owned_full: {
      // Built element by element, as the service builds its results: an owned block of four.
      const Value read = parsed(text);
      if (const Array* array = read.as_array()) {
        Array built;
        for (const Value& element : *array) built.push_back(element);
        scene.target = Value(std::move(built));
      } else {
        Object built;
        for (const Member& member : *read.as_object()) built.set(member.name, member.value);
        scene.target = Value(std::move(built));
      }
      break;
    }
    case Container::borrowed:
      scene.document = parsed(text);
      break;
  }
  return scene;
}

// The second element of the document, which borrows its elements or members from it.
const Value& borrowed_container(const Scene& scene) { return (*scene.document->as_array())[1]; }

template <class T>
T& container_of(Scene& scene, const ContainerCase& c) {
  if (c.container == Container::borrowed) {
    // Reached through a const view only; the builders must not write into the document.
    const Value& borrowed = borrowed_container(scene);
    if constexpr (std::is_same_v<T, Array>) {
      return const_cast<Array&>(*borrowed.as_array());
    } else {
      return const_cast<Object&>(*borrowed.as_object());
    }
  }
  if constexpr (std::is_same_v<T, Array>) {
    return *scene.target.as_array();
  } else {
    return *scene.target.as_object();
  }
}

// The text of the container of a case, and that the rest of its document is intact.
std::string container_text(Scene& scene, const ContainerCase& c) {
  if (c.container != Container::borrowed) return to_string(scene.target);
  EXPECT_EQ(to_string((*std::as_const(*scene.document).as_array())[0]), R"({"k":"v"})")
      << "written over by the builder";
  return to_string(borrowed_container(scene));
}

// A borrowed container that a builder has made its own holds a block that its document does
// not release: it is taken out before the document goes.
template <class T>
void take_out_of_document(Scene& scene, const ContainerCase& c) {
  if (c.container != Container::borrowed) return;
  T taken = std::move(container_of<T>(scene, c));
}

const std::vector<std::string> kAdded = {R"("s")", R"(["x",{"y":["z"]}])", R"({"n":{"m":[[],{}]}})"};

std::string with_element(std::string array_text, const std::string& element) {
  array_text.insert(array_text.size() - 1, array_text.size() == 2 ? element : "," + element);
  return array_text;
}

TEST(ValueOutOfMemory, PushBackThrowsAndLeavesTheArrayAsItWas) {
  for (const ContainerCase& c : kContainers) {
    for (const std::string& added : kAdded) {
      SCOPED_TRACE(std::string(c.name) + " array, adding " + added);
      const std::string before = c.container == Container::borrowed
                                     ? to_string((*parsed(c.array_text).as_array())[1])
                                     : std::string(c.array_text);
      each_allocation_failing_in_turn(
          [&] { return scene_with_container(c, c.array_text, added); },
          [&](Scene& scene) { container_of<Array>(scene, c).push_back(scene.source); },
          [&](Scene& scene) {
            EXPECT_EQ(container_text(scene, c), with_element(before, added));
            EXPECT_EQ(to_string(scene.source), added);
            take_out_of_document<Array>(scene, c);
          },
          [&](Scene& scene) {
            EXPECT_EQ(container_text(scene, c), before);
            EXPECT_EQ(to_string(scene.source), added);
            take_out_of_document<Array>(scene, c);
          });
    }
  }
}

TEST(ValueOutOfMemory, SetThrowsAndLeavesTheObjectAsItWas) {
  // A name before all others, one between, one after, and one that replaces a member.
  const struct {
    const char* name;
    bool replaces;
  } names[] = {{"a", false}, {"c", false}, {"z", false}, {"d", true}};
  for (const ContainerCase& c : kContainers) {
    for (const auto& name : names) {
      if (name.replaces && c.container == Container::empty) continue;
      for (const std::string& added : kAdded) {
        SCOPED_TRACE(std::string(c.name) + " object, setting " + name.name + " to " + added);
        const std::string before = c.container == Container::borrowed
                                       ? to_string((*parsed(c.object_text).as_array())[1])
                                       : std::string(c.object_text);
        Value expected = parsed(before);
        expected.as_object()->set(name.name, parsed(added));
        each_allocation_failing_in_turn(
            [&] { return scene_with_container(c, c.object_text, added); },
            [&](Scene& scene) { container_of<Object>(scene, c).set(name.name, scene.source); },
            [&](Scene& scene) {
              EXPECT_EQ(container_text(scene, c), to_string(expected));
              EXPECT_EQ(to_string(scene.source), added);
              take_out_of_document<Object>(scene, c);
            },
            [&](Scene& scene) {
              EXPECT_EQ(container_text(scene, c), before);
              EXPECT_EQ(to_string(scene.source), added);
              take_out_of_document<Object>(scene, c);
            });
      }
    }
  }
}

TEST(ValueOutOfMemory, ArrayFromAListThrowsAndLeavesItsValuesAsTheyWere) {
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    std::optional<Array> made;
    each_allocation_failing_in_turn(
        [&] { return scene_with_source(text, From::root); },
        [&](Scene& scene) {
          made.emplace(Array{first_part(*scene.document), *scene.document, Value("last")});
        },
        [&](Scene& scene) {
          const std::string part = expected_text(text, From::borrowed_part);
          EXPECT_EQ(to_string(Value(std::move(*made))), "[" + part + "," + text + ",\"last\"]");
          expect_source_unchanged(scene, text, From::root);
          made.reset();
        },
        [&](Scene& scene) {
          expect_source_unchanged(scene, text, From::root);
          EXPECT_FALSE(made);
        });
  }
}

TEST(ValueOutOfMemory, ObjectFromMembersInTextOrderThrowsAndLeavesTheMembersAsTheyWere) {
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    std::optional<Object> made;
    each_allocation_failing_in_turn(
        [&] { return scene_with_source(text, From::root); },
        [&](Scene& scene) {
          Members members;
          members.push_back(Member{String("b"), *scene.document});
          members.push_back(Member{String("a"), first_part(*scene.document)});
          members.push_back(Member{String("b"), Value("last")});
          made.emplace(Object::from_text_order(std::move(members)));
        },
        [&](Scene& scene) {
          const std::string part = expected_text(text, From::borrowed_part);
          EXPECT_EQ(to_string(Value(std::move(*made))), R"({"a":)" + part + R"(,"b":"last"})");
          expect_source_unchanged(scene, text, From::root);
          made.reset();
        },
        [&](Scene& scene) {
          expect_source_unchanged(scene, text, From::root);
          EXPECT_FALSE(made);
        });
  }
}

// Gathers a streamed text into room reserved beforehand, so that taking a chunk allocates
// nothing.
class ReservedSink final : public ChunkSink {
 public:
  explicit ReservedSink(std::size_t room) { text.reserve(room); }
  bool take(std::string_view chunk) override {
    text.append(chunk);
    return true;
  }
  std::string text;
};

Value nested_in_arrays(std::size_t levels, Value innermost) {
  for (std::size_t i = 0; i < levels; ++i) innermost = Value(Array{std::move(innermost)});
  return innermost;
}

// Once prepared, a value is streamed without one allocation, whatever its nesting: nothing
// can fail once the first chunk may have left. Parsed documents (which know how deep they
// are) and values built by code (which are walked) alike, empty containers at the bottom.
TEST(ChunkedWriterOutOfMemory, APreparedValueIsWrittenWithoutAllocating) {
  std::vector<Value> values;
  // Room for all: growing would copy the parsed roots (a value's move may copy), and a copy
  // is no longer a document.
  values.reserve(kTexts.size() + 8);
  for (const std::string& text : kTexts) values.push_back(parsed(text));
  values.push_back(parsed(std::string(126, '[') + "{}" + std::string(126, ']')));
  values.push_back(parsed(std::string(125, '[') + R"({"a":[]})" + std::string(125, ']')));
  values.push_back(parsed(R"({"a":[[[]]],"b":[{"c":{}}],"d":[]})"));
  values.push_back(nested_in_arrays(300, Value(Object{})));
  values.push_back(nested_in_arrays(3, Value("leaf")));
  values.push_back(Value(Array{}));
  values.push_back(Value("a scalar"));
  std::vector<char> chunk(7);
  for (const Value& value : values) {
    const std::string expected = to_string(value);
    SCOPED_TRACE(expected.substr(0, 60));
    ReservedSink sink(expected.size());
    ChunkedWriter writer(chunk, sink);
    writer.prepare(value);
    fail_allocation(0);  // counts from here
    writer.write_value(value);
    const bool finished = writer.finish();
    const std::size_t allocations = allocations_since_armed();
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(finished);
    EXPECT_EQ(sink.text, expected);
  }
}

TEST(ChunkedWriterOutOfMemory, APrepareThatFailsHasWrittenNothing) {
  const Value value = nested_in_arrays(50, Value("leaf"));
  std::vector<char> chunk(64);
  ReservedSink sink(0);
  ChunkedWriter writer(chunk, sink);
  fail_allocation(1);
  EXPECT_THROW(writer.prepare(value), std::bad_alloc);
  fail_allocation(0);
  EXPECT_TRUE(writer.finish());
  EXPECT_EQ(writer.written(), 0u);
  EXPECT_EQ(sink.text, "");
}

// The harness itself: a run with a failing allocation must be told from one without.
TEST(ValueOutOfMemory, TheFailingAllocationIsCountedFromWhenItIsArmed) {
  fail_allocation(2);
  const String first("first");  // allocation 1
  bool threw = false;
  try {
    const String second("second");  // allocation 2
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  const bool failed = armed_allocation_failed();
  const std::size_t counted = allocations_since_armed();
  const String third("third");  // allocation 3 succeeds again
  fail_allocation(0);
  EXPECT_TRUE(threw);
  EXPECT_TRUE(failed);
  EXPECT_EQ(counted, 2u);
  EXPECT_EQ(third, "third");
}

}  // namespace
}  // namespace vorlanta::json

// The encoding of event lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "event_writer.h"

namespace vorlanta::updater::testing {
namespace {

TEST(UpdaterEncodeEvent, CompactObjectWithThePhase) {
  struct Case {
    const char* name;
    EventFields fields;
    const char* expected;
  };
  const Case cases[] = {
      {"no fields", {}, R"({"phase":"idle"})"},
      {"unsigned sizes",
       {{"totalBytes", std::numeric_limits<std::uint64_t>::max()}, {"receivedBytes", 0u}},
       R"({"phase":"idle","receivedBytes":0,"totalBytes":18446744073709551615})"},
      {"signed code", {{"code", std::numeric_limits<std::int64_t>::min()}, {"domain", "d"}},
       R"({"code":-9223372036854775808,"domain":"d","phase":"idle"})"},
      {"boolean", {{"relaunched", true}}, R"({"phase":"idle","relaunched":true})"},
      {"escapes", {{"version", "a\"b\\c\n\x01"}},
       R"({"phase":"idle","version":"a\"b\\c\n\u0001"})"},
      {"a field named phase gives way", {{"phase", "other"}}, R"({"phase":"idle"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode_event("idle", c.fields), c.expected);
  }
}

TEST(UpdaterEncodeEvent, InvalidUtf8EncodesToNothing) {
  EXPECT_EQ(encode_event("available", {{"version", "\xc3\x28"}}), std::nullopt);
  EXPECT_EQ(encode_event("\xff", {}), std::nullopt);
}

}  // namespace
}  // namespace vorlanta::updater::testing

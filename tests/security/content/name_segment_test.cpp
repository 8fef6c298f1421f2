#include <gtest/gtest.h>

#include <string>

#include "content/name_segment.h"

namespace vorlanta::content {
namespace {

TEST(NameSegment, AcceptsAndRefusesByTheRule) {
  struct Case {
    std::string name;
    bool accepted;
  };
  const Case cases[] = {
      {"a", true},
      {"pkg_01", true},
      {"1.0.0-beta", true},
      {"...", true},
      {".hidden", true},
      {"a..b", true},
      {"A.B", true},
      {"Zz09-_.", true},
      {std::string(180, 'x'), true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a b", false},
      {"a+b", false},
      {"a\\b", false},
      {"a:b", false},
      {"a~", false},
      {std::string("a\0b", 3), false},
      {"caf\xc3\xa9", false},
      {"\x80", false},
      {"a\xff", false},
      {std::string(181, 'x'), false},
      {std::string(179, 'x') + " ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name '" + c.name + "' (" + std::to_string(c.name.size()) + " bytes)");
    EXPECT_EQ(is_name_segment(c.name), c.accepted);
  }
}

}  // namespace
}  // namespace vorlanta::content

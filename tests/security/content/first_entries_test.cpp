// check's one-pass index of the entry that a read of each "logicalPath" reaches must agree
// with find_file_entry, the service's own lookup.

#include <gtest/gtest.h>

#include <string>

#include "content/manifest.h"
#include "json/reader.h"
#include "publish/entry_check.h"

namespace vorlanta::content {
namespace {

TEST(FirstEntries, AgreeWithFindFileEntry) {
  const std::string tables[] = {
      R"([{"logicalPath":"a"},{"logicalPath":"b"}])",
      R"([{"logicalPath":"a","n":1},{"logicalPath":"a","n":2},{"logicalPath":"b"},{"logicalPath":"a","n":3}])",
      R"([1,{"logicalPath":7},{"logicalPath":"7"},null,{"logicalPath":"7"},{"path":"data/x"},"a",{"logicalPath":""}])",
      R"([{"logicalPath":"A"},{"logicalPath":"a"},{"logicalPath":"a "},{"logicalPath":"a"}])",
  };
  for (const std::string& files_text : tables) {
    SCOPED_TRACE(files_text);
    const std::optional<json::Value> manifest = json::parse(R"({"files":)" + files_text + "}");
    ASSERT_TRUE(manifest.has_value());
    const json::Array& files = *manifest->as_object()->find("files")->as_array();
    const std::vector<std::size_t> reached = publish::first_entries(files);
    ASSERT_EQ(reached.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      const json::Object* entry = files[i].as_object();
      const json::Value* name = entry == nullptr ? nullptr : entry->find("logicalPath");
      if (name == nullptr || name->as_string() == nullptr) {
        EXPECT_EQ(reached[i], i) << "an element without a string logicalPath stands for itself";
        continue;
      }
      const Result<const json::Value*> found = find_file_entry(*manifest, *name->as_string());
      ASSERT_TRUE(found.ok());
      EXPECT_EQ(*found, &files[reached[i]]) << "element " << i;
    }
  }
}

}  // namespace
}  // namespace vorlanta::content

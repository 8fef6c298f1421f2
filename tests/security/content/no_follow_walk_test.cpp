#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "content/no_follow_walk.h"
#include "content_fixture.h"

namespace vorlanta::content {
namespace {

using testing::make_directories;
using testing::TempDir;
using testing::write_bytes;

TEST(NoFollowWalk, OpensTheParentOfALinkFreePath) {
  TempDir temp;
  make_directories(temp.path() + "/a/b");
  write_bytes(temp.path() + "/a/b/file", "x");
  const std::optional<ParentDirectory> parent = open_parent_no_follow(temp.path() + "/a/b/file");
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->name, "file");
  struct stat through_walk {};
  struct stat direct {};
  ASSERT_EQ(::fstatat(parent->directory.get(), "file", &through_walk, AT_SYMLINK_NOFOLLOW), 0);
  ASSERT_EQ(::stat((temp.path() + "/a/b/file").c_str(), &direct), 0);
  EXPECT_EQ(through_walk.st_ino, direct.st_ino);

  const std::optional<ParentDirectory> top = open_parent_no_follow("/");
  ASSERT_TRUE(top);
  EXPECT_EQ(top->name, ".");
}

TEST(NoFollowWalk, RefusesALinkOrANonDirectoryOnTheWay) {
  TempDir temp;
  const std::string& t = temp.path();
  make_directories(t + "/real/dir");
  write_bytes(t + "/real/dir/file", "x");
  write_bytes(t + "/real/plain", "x");
  std::filesystem::create_directory_symlink(t + "/real", t + "/link");
  for (const std::string& path : {t + "/link/dir/file", t + "/real/plain/file", t + "/absent/file", t + "/real/../real/dir/file",
                                  t + "/real/./dir/file", t + "/real//dir/file", std::string("relative/file"),
                                  std::string("")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(open_parent_no_follow(path));
  }
}

}  // namespace
}  // namespace vorlanta::content

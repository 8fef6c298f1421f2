// Opening a bundle and reading its identifier.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/bundle.h"
#include "helpers/bundle_fixture.h"

namespace vorlanta::updater::testing {
namespace {

namespace fs = std::filesystem;
using platform::Bundle;

TEST(UpdaterBundle, IdentifierFromEitherPlistFormat) {
  for (const PlistFormat format : {PlistFormat::xml, PlistFormat::binary}) {
    SCOPED_TRACE(format == PlistFormat::xml ? "xml" : "binary");
    TempFolder folder;
    make_bundle(folder.path() / "App.app",
                {{"CFBundleIdentifier", "com.example.app"}, {"CFBundleVersion", "12"}}, format);
    const auto bundle = Bundle::open((folder.path() / "App.app").string());
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->identifier(), "com.example.app");
  }
}

TEST(UpdaterBundle, PathIsCanonical) {
  TempFolder folder;
  make_bundle(folder.path() / "App.app", {{"CFBundleIdentifier", "a.b"}});
  fs::create_directory_symlink(folder.path() / "App.app", folder.path() / "Link.app");
  const auto bundle = Bundle::open((folder.path() / "." / "Link.app").string());
  ASSERT_TRUE(bundle.has_value());
  EXPECT_EQ(bundle->path(), fs::canonical(folder.path() / "App.app").string());
}

TEST(UpdaterBundle, NoBundleWhereThereIsNoDirectory) {
  TempFolder folder;
  write_file(folder.path() / "file", "x");
  EXPECT_FALSE(Bundle::open((folder.path() / "missing").string()).has_value());
  EXPECT_FALSE(Bundle::open((folder.path() / "file").string()).has_value());
  EXPECT_FALSE(Bundle::open("").has_value());
}

TEST(UpdaterBundle, NoIdentifier) {
  struct Case {
    const char* name;
    std::optional<std::string> info_plist;  // nothing: no file
  };
  const std::string xml_head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
  const Case cases[] = {
      {"no Info.plist", std::nullopt},
      {"empty file", ""},
      {"not a property list", "CFBundleIdentifier = com.vorlanta.desktop"},
      {"no identifier", property_list({{"CFBundleName", "App"}}, PlistFormat::xml)},
      {"identifier not a string", property_list({{"CFBundleIdentifier", 7}}, PlistFormat::binary)},
      {"root not a dictionary",
       xml_head + "<array><string>CFBundleIdentifier</string></array></plist>"},
      {"truncated binary",
       property_list({{"CFBundleIdentifier", "com.example.app"}}, PlistFormat::binary).substr(0, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    fs::create_directories(folder.path() / "App.app" / "Contents");
    if (c.info_plist) write_file(folder.path() / "App.app" / "Contents" / "Info.plist", *c.info_plist);
    const auto bundle = Bundle::open((folder.path() / "App.app").string());
    ASSERT_TRUE(bundle.has_value()) << "a directory opens as a bundle";
    EXPECT_EQ(bundle->identifier(), std::nullopt);
  }
}

TEST(UpdaterBundle, InfoPlistThatIsADirectoryHasNoIdentifier) {
  TempFolder folder;
  fs::create_directories(folder.path() / "App.app" / "Contents" / "Info.plist");
  const auto bundle = Bundle::open((folder.path() / "App.app").string());
  ASSERT_TRUE(bundle.has_value());
  EXPECT_EQ(bundle->identifier(), std::nullopt);
}

}  // namespace
}  // namespace vorlanta::updater::testing

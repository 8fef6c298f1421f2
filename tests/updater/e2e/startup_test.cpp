// The updater's start-up: refusals with status 2 and no output on either stream, and
// frameworks that do not start.
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "e2e/updater_session.h"

namespace vorlanta::updater::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class UpdaterStartUp : public UpdaterSession {
 protected:
  // `child` must have been started with its standard error captured.
  void expect_refused(ChildProcess& child) {
    EXPECT_EQ(child.read_remaining_lines(hang_guard), std::vector<std::string>{})
        << "nothing is written";
    EXPECT_EQ(child.read_error_output(hang_guard), std::string())
        << "nothing is written to standard error either";
    EXPECT_EQ(child.wait(hang_guard), (ExitStatus{true, 2}));
  }
};

TEST_F(UpdaterStartUp, RefusesWrongArgumentsAndWrongBundles) {
  write_scenario({{"check", {{"outcome", "none"}}}});
  make_bundle(temp_.path() / "Other.app", {{"CFBundleIdentifier", "com.example.other"}});
  make_bundle(temp_.path() / "Cased.app",
              {{"CFBundleIdentifier", "C" + std::string(host_bundle_identifier).substr(1)}});
  make_bundle(temp_.path() / "Unnamed.app", {{"CFBundleName", "Vorlanta"}});
  // Each names the host application, so only the broken property list refuses it; a parser
  // that reports the break on standard error (as CFBundle does on a Mac) shows too.
  const json host_entries = {{"CFBundleIdentifier", host_bundle_identifier}};
  std::string garbled = property_list(host_entries, PlistFormat::xml);
  garbled.replace(garbled.find("</string>"), 9, "</strin>");
  write_file(temp_.path() / "Garbled.app" / "Contents" / "Info.plist", garbled);
  const std::string binary = property_list(host_entries, PlistFormat::binary);
  write_file(temp_.path() / "Truncated.app" / "Contents" / "Info.plist",
             binary.substr(0, binary.size() - 8));
  // The old text form, broken where CoreFoundation's reader of it logs (a missing semicolon).
  write_file(temp_.path() / "OldStyle.app" / "Contents" / "Info.plist",
             "{ CFBundleIdentifier = \"" + std::string(host_bundle_identifier) + "\" }");
  fs::create_directories(temp_.path() / "plain-folder");
  write_file(temp_.path() / "file", "x");

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  };
  const std::string path = bundle_.string();
  const Case cases[] = {
      {"no argument", {}},
      {"two arguments", {path, path}},
      {"empty path", {""}},
      {"no such path", {(temp_.path() / "missing.app").string()}},
      {"a folder that is not a bundle", {(temp_.path() / "plain-folder").string()}},
      {"a file", {(temp_.path() / "file").string()}},
      {"a bundle without identifier", {(temp_.path() / "Unnamed.app").string()}},
      {"another application's bundle", {(temp_.path() / "Other.app").string()}},
      {"an identifier that differs in case", {(temp_.path() / "Cased.app").string()}},
      {"a garbled XML Info.plist", {(temp_.path() / "Garbled.app").string()}},
      {"a truncated binary Info.plist", {(temp_.path() / "Truncated.app").string()}},
      {"an Info.plist in the old text form", {(temp_.path() / "OldStyle.app").string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto child =
        start_with(program_.string(), c.arguments, StandardInput::pipe, StandardError::captured);
    expect_refused(*child);
  }
  EXPECT_EQ(answers(), std::vector<json>{}) << "no framework was ever started";
}

TEST_F(UpdaterStartUp, RefusesToRunAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root";
  write_scenario({{"check", {{"outcome", "none"}}}});
  ChildProcess child({program_.string(), bundle_.string()}, StandardInput::pipe,
                     StandardError::captured);
  expect_refused(child);
}

TEST_F(UpdaterStartUp, FrameworkThatDoesNotStart) {
  struct Case {
    const char* name;
    std::optional<json> scenario;  // nothing: the bundle has no scenario
    json event;
  };
  const Case cases[] = {
      {"an error with code and domain",
       json{{"start", {{"fail", true}, {"error", {{"code", 42}, {"domain", "com.example.start"}}}}}},
       {{"phase", "error"}, {"code", 42}, {"domain", "com.example.start"}}},
      {"no error object", json{{"start", {{"fail", true}}}},
       {{"phase", "error"}, {"code", 0}, {"domain", "startup"}}},
      {"an error without a domain", json{{"start", {{"fail", true}, {"error", {{"code", -3}}}}}},
       {{"phase", "error"}, {"code", -3}, {"domain", "startup"}}},
      {"a framework without its scenario", std::nullopt,
       {{"phase", "error"}, {"code", 1}, {"domain", "com.vorlanta.simulation"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(bundle_ / "Contents" / "Resources" / "update-simulation.json");
    if (c.scenario) write_scenario(*c.scenario);
    const auto child = start();
    const auto lines = child->read_remaining_lines(hang_guard);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(json::parse(lines[0]), c.event);
    EXPECT_EQ(child->wait(hang_guard), (ExitStatus{true, 1}));
  }
}

TEST_F(UpdaterStartUp, MissingFrameworkLibraryIsAFrameworkThatDoesNotStart) {
  write_scenario({{"check", {{"outcome", "none"}}}});
  // A copy of the program with no Frameworks folder beside its folder.
  const fs::path copy = temp_.path() / "alone" / "bin" / "vorlanta-updater";
  write_file(copy, "", fs::perms(0755));
  fs::copy_file(built_updater, copy, fs::copy_options::overwrite_existing);

  const auto child = start_with(copy.string(), {bundle_.string()});
  const auto lines = child->read_remaining_lines(hang_guard);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(json::parse(lines[0]), (json{{"phase", "error"}, {"code", 0}, {"domain", "startup"}}));
  EXPECT_EQ(child->wait(hang_guard), (ExitStatus{true, 1}));
}

TEST_F(UpdaterStartUp, FrameworkThatQueuedATaskBeforeFailingToStart) {
  write_scenario({{"check", {{"outcome", "none"}}}});
  fs::copy_file(VORLANTA_START_FAILING_FRAMEWORK,
                program_.parent_path().parent_path() / "Frameworks" / VUF_LIBRARY_FILE_NAME,
                fs::copy_options::overwrite_existing);
  fs::permissions(bundle_, fs::perms(0777));  // the ordinary user's framework writes there
  const auto child = start();
  const auto lines = child->read_remaining_lines(hang_guard);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(json::parse(lines[0]),
            (json{{"phase", "error"}, {"code", 77}, {"domain", "com.example.start"}}));
  EXPECT_EQ(child->wait(hang_guard), (ExitStatus{true, 1}));
  EXPECT_TRUE(fs::exists(bundle_ / "released"))
      << "the queued task is released while the framework is still loaded";
}

TEST_F(UpdaterStartUp, BinaryInfoPlistIsReadToo) {
  make_bundle(bundle_, {{"CFBundleIdentifier", host_bundle_identifier}}, PlistFormat::binary);
  write_scenario({{"check", {{"outcome", "none"}}}});
  const auto child = start();
  const Conversation result = converse(*child, {});
  EXPECT_EQ(result.events, (std::vector<json>{{{"phase", "checking"}}, {{"phase", "idle"}}}));
  EXPECT_EQ(result.status, (ExitStatus{true, 0}));
}

}  // namespace
}  // namespace vorlanta::updater::testing

// vorlanta-publish verify and check against the built service: for every envelope and every
// package tree below, the tool's verdict is the service's answer.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "json/writer.h"
#include "publish/keys.h"
#include "publish/signing.h"
#include "service_fixture.h"

namespace vorlanta::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// An envelope over exactly these bytes with the test key, without the payload checks of
// `vorlanta-publish sign`: for payloads the service must refuse.
json sign_raw(const std::string& payload_text) {
  publish::Expected<publish::EvpPkeyPtr> key = publish::read_private_key(kTestKey);
  if (!key) throw std::runtime_error(key.message());
  publish::Expected<vorlanta::json::Value> envelope = publish::sign_raw(
      **key, kTestKeyId, {reinterpret_cast<const unsigned char*>(payload_text.data()), payload_text.size()});
  if (!envelope) throw std::runtime_error(envelope.message());
  return json::parse(vorlanta::json::to_string(*envelope));
}

// "ok", or the code of a failed response.
std::string outcome_of(const json& response) {
  return response.value("ok", false) ? "ok" : response["error"]["code"].get<std::string>();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

json with(json value, const std::string& member, json replacement) {
  value[member] = std::move(replacement);
  return value;
}

TEST(PublishVerdicts, VerifyAnswersWhatTheServiceAnswers) {
  TempDir scratch;
  const json release = sign("release", payload_for("release", {{"notes", {{"z", 1}, {"a", "é"}}}}).dump(2), scratch);
  const json package = sign("package", payload_for("package", {{"packageId", "quiz"}}).dump(), scratch);
  const std::string signature = release["signature"];
  const std::string other_signature = std::string(signature[0] == 'A' ? "B" : "A") + signature.substr(1);
  const std::string short_signature = signature.substr(0, 82) + "AA";  // 63 bytes, zero low bits

  struct Case {
    std::string label;
    std::string type;
    json envelope;
    std::string expected;  // the service's answer: "ok" or a code
    std::string service = kTestService;
    std::string table = kTestTable;
  };
  const std::vector<Case> cases = {
      {"release", "release", release, "ok"},
      {"package in array form", "package",
       json::array({package["algorithm"], package["keyId"], package["payload"], package["signature"]}), "ok"},
      {"package verified as release", "release", package, "invalid_audience"},
      {"another issuer", "release", sign_raw(with(payload_for("release"), "issuer", "someone-else").dump()),
       "invalid_audience"},
      {"version 1.0", "release",
       sign_raw(R"({"type":"release","version":1.0,"issuer":")" VORLANTA_ISSUER
                R"(","audience":"vorlanta-desktop-release"})"),
       "invalid_audience"},
      {"signed bytes that are not JSON", "release", sign_raw("{\"type\":"), "invalid_payload"},
      {"changed signature", "release", with(release, "signature", other_signature), "invalid_signature"},
      {"63-byte signature", "release", with(release, "signature", short_signature), "invalid_signature"},
      {"algorithm in lowercase", "release", with(release, "algorithm", "ed25519"), "invalid_signature"},
      {"unknown key id", "release", with(release, "keyId", "someone-else"), "untrusted_key"},
      {"padded payload", "release", with(release, "payload", release["payload"].get<std::string>() + "="),
       "invalid_encoding"},
      {"129-character signature", "release", with(release, "signature", std::string(129, '*')), "invalid_size"},
      {"a fifth member", "release", with(release, "extra", "x"), "invalid_input"},
      {"a string", "release", "Ed25519", "invalid_input"},
      {"the release build's table", "release", release, "untrusted_key", kService, kReleaseTable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RunResult service =
        run_program({c.service}, request(1, "verify", {{"type", c.type}, {"envelope", c.envelope}}));
    const json answer = json::parse(service.out);
    ASSERT_EQ(outcome_of(answer), c.expected) << service.out;

    const fs::path file = scratch.path() / "envelope.json";
    write_file(file, c.envelope.dump());
    const RunResult tool =
        run_program({kPublish, "verify", "--table", c.table, "--type", c.type, "--compact", file}, "");
    EXPECT_EQ(tool.err, "");
    if (c.expected == "ok") {
      EXPECT_EQ(tool.exit.code, 0);
      EXPECT_EQ(json::parse(tool.out), answer["result"]);
    } else {
      EXPECT_EQ(tool.exit.code, 1);
      ASSERT_EQ(lines_of(tool.out).size(), 1u) << tool.out;
      EXPECT_EQ(tool.out.rfind(c.expected + ": ", 0), 0u) << tool.out;
      EXPECT_GT(tool.out.size(), c.expected.size() + 10) << "a reason follows the code";
    }
  }
}

// A package "quiz" 1.0.0 of two files, laid out by `vorlanta-publish package`.
struct LaidOutPackage {
  LaidOutPackage() {
    fs::create_directories(scratch.path() / "source" / "media");
    write_file(scratch.path() / "source" / "questions.json", R"({"q":"Which planet is red?","a":"Mars"})");
    write_file(scratch.path() / "source" / "media" / "theme.ogg", std::string(5000, 'o'));
    envelope = publish_package(scratch.path() / "source", root());
    manifest = json::parse(decode_base64url_text(envelope["payload"]));
  }

  fs::path root() const { return scratch.path() / "root"; }
  // Where the stored file of the entry for logical_path lies.
  fs::path stored(const std::string& logical_path) const {
    for (const json& entry : manifest["files"]) {
      if (entry["logicalPath"] == logical_path) return root() / "quiz" / "1.0.0" / entry["path"].get<std::string>();
    }
    throw std::runtime_error("no entry " + logical_path);
  }
  // The manifest re-signed after change(entry of questions.json).
  json resigned(const std::function<void(json&)>& change) const {
    json altered = manifest;
    for (json& entry : altered["files"]) {
      if (entry["logicalPath"] == "questions.json") change(entry);
    }
    return sign_raw(altered.dump());
  }

  TempDir scratch;
  json envelope;
  json manifest;
};

TEST(PublishVerdicts, CheckAnswersWhatTheServiceAnswers) {
  const std::vector<std::string> logical_paths = {"questions.json", "media/theme.ogg"};
  using P = LaidOutPackage;
  struct Case {
    std::string label;
    std::function<json(P&)> prepare;  // alters the tree and gives the manifest envelope to check
    std::string questions;            // the answer for questions.json
    std::string theme = "ok";         // the answer for media/theme.ogg
  };
  const std::vector<Case> cases = {
      {"as laid out", [](P& p) { return p.envelope; }, "ok"},
      {"a stored file one byte longer",
       [](P& p) {
         write_file(p.stored("questions.json"), read_file(p.stored("questions.json")) + " ");
         return p.envelope;
       },
       "invalid_size"},
      {"a stored file with other bytes",
       [](P& p) {
         std::string bytes = read_file(p.stored("questions.json"));
         bytes[0] = '[';
         write_file(p.stored("questions.json"), bytes);
         return p.envelope;
       },
       "corrupt_package"},
      {"a stored file removed",
       [](P& p) {
         fs::remove(p.stored("questions.json"));
         return p.envelope;
       },
       "missing_file"},
      {"a folder in place of a stored file (its size is checked first)",
       [](P& p) {
         fs::remove(p.stored("questions.json"));
         fs::create_directory(p.stored("questions.json"));
         return p.envelope;
       },
       "invalid_size"},
      {"a link out of the content root",
       [](P& p) {
         const fs::path outside = p.scratch.path() / "outside.json";
         fs::copy_file(p.stored("questions.json"), outside);
         fs::remove(p.stored("questions.json"));
         fs::create_symlink(outside, p.stored("questions.json"));
         return p.envelope;
       },
       "invalid_path"},
      {"a link to the same bytes inside the content root",
       [](P& p) {
         const fs::path copy = p.root() / "copy.json";
         fs::copy_file(p.stored("questions.json"), copy);
         fs::remove(p.stored("questions.json"));
         fs::create_symlink(copy, p.stored("questions.json"));
         return p.envelope;
       },
       "ok"},
      {"a path that leaves the data folder", [](P& p) { return p.resigned([](json& e) { e["path"] = "data/../x"; }); },
       "invalid_path"},
      {"no path", [](P& p) { return p.resigned([](json& e) { e.erase("path"); }); }, "invalid_input"},
      {"an uppercase SHA-256",
       [](P& p) {
         return p.resigned([](json& e) {
           std::string sha = e["sha256"];
           for (char& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
           e["sha256"] = sha;
         });
       },
       "corrupt_package"},
      {"a size written as a string",
       [](P& p) { return p.resigned([](json& e) { e["size"] = std::to_string(e["size"].get<int>()); }); },
       "invalid_size"},
      {"a packageId that is not a name segment",
       [](P& p) { return sign_raw(with(p.manifest, "packageId", "..").dump()); }, "invalid_path", "invalid_path"},
      {"files not an array", [](P& p) { return sign_raw(with(p.manifest, "files", json::object()).dump()); },
       "invalid_manifest", "invalid_manifest"},
      {"a changed signature",
       [](P& p) {
         const std::string signature = p.envelope["signature"];
         return with(p.envelope, "signature", std::string(signature[0] == 'A' ? "B" : "A") + signature.substr(1));
       },
       "invalid_signature", "invalid_signature"},
      {"not an envelope", [](P& p) { return with(p.envelope, "extra", 1); }, "invalid_manifest", "invalid_manifest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LaidOutPackage package;  // a fresh tree for every case
    const json checked = c.prepare(package);
    const fs::path root = package.root();
    const std::map<std::string, std::string> expected = {{"questions.json", c.questions}, {"media/theme.ogg", c.theme}};

    // The service, fresh, so that no cached file answers for the disk.
    std::string input = request(0, "initialize", {{"contentRoot", root.string()}});
    for (const std::string& path : logical_paths) {
      input += request(1, "read-content", {{"manifest", checked}, {"logicalPath", path}, {"length", 1}});
    }
    const RunResult service = run_program({kTestService}, input);
    const std::vector<std::string> answers = lines_of(service.out);
    ASSERT_EQ(answers.size(), 3u) << service.out;
    for (std::size_t i = 0; i < logical_paths.size(); ++i) {
      EXPECT_EQ(outcome_of(json::parse(answers[i + 1])), expected.at(logical_paths[i])) << logical_paths[i];
    }

    const fs::path file = package.scratch.path() / "manifest.json";
    write_file(file, checked.dump());
    const bool all_served = c.questions == "ok" && c.theme == "ok";
    const RunResult report =
        run_program({kPublish, "check", "--table", kTestTable, "--content-root", root, "--json", file}, "");
    EXPECT_EQ(report.err, "");
    EXPECT_EQ(report.exit.code, all_served ? 0 : 1);
    const json parsed = json::parse(report.out);
    EXPECT_EQ(parsed["ok"], all_served);
    std::map<std::string, std::string> reported;
    if (parsed.contains("code")) {
      for (const std::string& path : logical_paths) reported[path] = parsed["code"];
    } else {
      for (const json& entry : parsed["entries"]) {
        reported[entry["logicalPath"]] = entry["ok"].get<bool>() ? "ok" : entry["code"].get<std::string>();
      }
    }
    EXPECT_EQ(reported, expected);

    // The same verdicts as lines: one per entry, or one for the refused manifest.
    const RunResult text = run_program({kPublish, "check", "--table", kTestTable, "--content-root", root, file}, "");
    EXPECT_EQ(text.exit.code, report.exit.code);
    EXPECT_EQ(text.err, "");
    const std::vector<std::string> lines = lines_of(text.out);
    if (parsed.contains("code")) {
      ASSERT_EQ(lines.size(), 1u) << text.out;
      EXPECT_EQ(lines[0].rfind(parsed["code"].get<std::string>() + " " + file.string() + ": ", 0), 0u) << lines[0];
    } else {
      ASSERT_EQ(lines.size(), parsed["entries"].size()) << text.out;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const json& entry = parsed["entries"][i];
        const std::string head = (entry["ok"].get<bool>() ? std::string("ok") : entry["code"].get<std::string>()) +
                                 " " + json(entry["logicalPath"]).dump();
        EXPECT_EQ(lines[i].rfind(head, 0), 0u) << lines[i];
      }
    }
  }
}

}  // namespace
}  // namespace vorlanta::testing

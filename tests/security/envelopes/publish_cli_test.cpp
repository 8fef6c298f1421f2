// vorlanta-publish as the publisher runs it: the built program, its files, its output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "content/sha256_hex.h"
#include "envelope_fixtures.h"
#include "envelopes/base64url_decode.h"
#include "envelopes/envelope.h"
#include "envelopes/verify_envelope.h"
#include "json/reader.h"
#include "json/writer.h"
#include "publish/keys.h"
#include "publish/signing.h"

namespace vorlanta::envelopes {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = VORLANTA_BIN_DIR "/vorlanta-publish";

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

void expect_one_line_message(const Outcome& r);

class PublishCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vorlanta-publish-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_TRUE(fs::exists(kProgram)) << kProgram;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program with args; its standard output and error go to files, so that
  // neither pipe can fill up.
  Outcome run_publish(const std::vector<std::string>& args) { return run_with(kProgram, args); }

  Outcome run_with(const std::string& program, const std::vector<std::string>& args) {
    const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
    const pid_t child = ::fork();
    if (child == 0) {
      const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out_fd < 0 || err_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(127);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    Outcome result;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_text(out);
    result.err = read_text(err);
    fs::remove(out);
    fs::remove(err);
    return result;
  }

  std::string path(std::string_view name) const { return (dir_ / name).string(); }

  // Runs command with a terminal as its standard output and error (script(1)); out is what
  // the terminal showed.
  Outcome run_script(const std::string& command) {
#if defined(__APPLE__)
    // The BSD script of macOS takes the command's words after the file, and ends with the
    // command's status.
    return run_with("/usr/bin/script", {"-q", "/dev/null", "/bin/sh", "-c", command});
#else
    // util-linux script.
    return run_with("/usr/bin/script", {"-qec", command, "/dev/null"});
#endif
  }

  // keygen into key.pem and table.json; the printed public key.
  std::string keygen(std::string_view key_id) {
    const Outcome r = run_publish(
        {"keygen", "--key-id", std::string(key_id), "--private-key", path("key.pem"), "--table", path("table.json")});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::smatch match = [&] {
      std::smatch m;
      std::regex_search(r.out, m, std::regex("publicKey: ([A-Za-z0-9_-]{43})\n"));
      return m;
    }();
    return match.empty() ? std::string() : match[1].str();
  }

  // Runs each command line and expects a refusal: nothing on standard output, one line on
  // standard error, and an exit status that check_status accepts.
  void expect_each_refused(const std::vector<std::vector<std::string>>& command_lines,
                           const std::function<void(int)>& check_status) {
    for (const std::vector<std::string>& args : command_lines) {
      std::string line;
      for (const std::string& arg : args) line += arg + " ";
      SCOPED_TRACE(line);
      const Outcome r = run_publish(args);
      check_status(r.status);
      EXPECT_EQ(r.out, "");
      expect_one_line_message(r);
    }
  }

  fs::path dir_;
};

// One line, ending in a line feed, naming the program.
void expect_one_line_message(const Outcome& r) {
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("vorlanta-publish: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.back(), '\n');
}

mode_t mode_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode;
}

TEST_F(PublishCli, KeygenWritesAPrivateKeyFileAndATable) {
  const Outcome r = run_publish(
      {"keygen", "--key-id", "vorlanta-test-1", "--private-key", path("key.pem"), "--table", path("table.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(r.out, match, std::regex("keyId: vorlanta-test-1\npublicKey: ([A-Za-z0-9_-]{43})\n")))
      << r.out;
  const std::string public_key = match[1].str();

  const mode_t mode = mode_of(path("key.pem"));
  EXPECT_TRUE(S_ISREG(mode));
  EXPECT_EQ(mode & 07777, 0600u);
  const std::string pem = read_text(path("key.pem"));
  EXPECT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
  // The private key's base64 body never reaches the terminal.
  const std::string body = pem.substr(pem.find('\n') + 1, pem.find("\n-----END") - pem.find('\n') - 1);
  EXPECT_FALSE(body.empty());
  EXPECT_EQ(r.out.find(body), std::string::npos);

  EXPECT_EQ(read_text(path("table.json")), "{\"vorlanta-test-1\":\"" + public_key + "\"}\n");
  // The file holds the key pair whose public half was printed.
  publish::Expected<EvpPkeyPtr> key = publish::read_private_key(path("key.pem"));
  ASSERT_TRUE(key.ok()) << key.message();
  publish::Expected<std::string> derived = publish::public_key_text(**key);
  ASSERT_TRUE(derived.ok());
  EXPECT_EQ(*derived, public_key);
}

TEST_F(PublishCli, KeygenNeverOverwritesWithoutForce) {
  write_text(path("key.pem"), "keep me");
  Outcome r = run_publish({"keygen", "--key-id", "k", "--private-key", path("key.pem")});
  EXPECT_NE(r.status, 0);
  expect_one_line_message(r);
  EXPECT_NE(r.err.find("--force"), std::string::npos);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_text(path("key.pem")), "keep me");

  // An existing table is refused too, before any key file is made.
  write_text(path("table.json"), "{}");
  r = run_publish({"keygen", "--key-id", "k", "--private-key", path("new.pem"), "--table", path("table.json")});
  EXPECT_NE(r.status, 0);
  expect_one_line_message(r);
  EXPECT_FALSE(fs::exists(path("new.pem")));
  EXPECT_EQ(read_text(path("table.json")), "{}");

  // A symbolic link is not followed.
  fs::create_symlink(path("elsewhere.pem"), path("link.pem"));
  r = run_publish({"keygen", "--key-id", "k", "--private-key", path("link.pem")});
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE(fs::exists(path("elsewhere.pem")));

  // --force replaces the file whole, still readable by its owner only, and leaves no
  // temporary file behind.
  r = run_publish(
      {"keygen", "--key-id", "k", "--private-key", path("key.pem"), "--table", path("table.json"), "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_text(path("key.pem")).rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
  EXPECT_EQ(mode_of(path("key.pem")) & 07777, 0600u);
  EXPECT_NE(read_text(path("table.json")), "{}");
  r = run_publish({"keygen", "--key-id", "k", "--private-key", path("link.pem"), "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISREG(mode_of(path("link.pem"))));
  EXPECT_FALSE(fs::exists(path("elsewhere.pem")));
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"key.pem", "link.pem", "table.json"}));
}

TEST_F(PublishCli, RefusalsAreOneLineAndNonZero) {
  write_text(path("payload.json"), testing::valid_payload("release"));
  const std::vector<std::vector<std::string>> command_lines = {
      {"keygen", "--private-key", path("a.pem")},
      {"keygen", "--key-id", "k"},
      {"keygen", "--key-id", "", "--private-key", path("a.pem")},
      {"keygen", "--key-id", "tab\there", "--private-key", path("a.pem")},
      {"keygen", "--key-id", "k", "--private-key", path("a.pem"), "--unknown"},
      {"keygen", "--key-id", "k", "--key-id", "k", "--private-key", path("a.pem")},
      {"keygen", "--key-id", "k", "--private-key"},
      {"keygen", "--key-id", "k", "--private-key", path("no-such-dir/a.pem")},
      {"sign", "--type", "release", "--key", path("missing.pem"), "--key-id", "k", "--payload", path("payload.json")},
      {"sign", "--type", "release", "--key", path("payload.json"), "--key-id", "k", "--payload", path("payload.json")},
      {"sign", "--type", "releases", "--key", path("a.pem"), "--key-id", "k", "--payload", path("payload.json")},
      {"sign", "--type", "release", "--key-id", "k", "--payload", path("payload.json")},
      {"sign", "--type", "release", "--key", path("a.pem"), "--key-id", "k"},
      {"sign", "--type", "release", "--key", path("a.pem"), "--key-id", "k", "--payload", dir_.string()},
      {"frobnicate"},
  };
  expect_each_refused(command_lines, [](int status) { EXPECT_NE(status, 0); });
  EXPECT_FALSE(fs::exists(path("a.pem")));
}

TEST_F(PublishCli, SignRefusesPayloadsTheServiceWouldRefuse) {
  ASSERT_FALSE(keygen("k").empty());
  const std::string issuer = json::to_string(json::Value(config::issuer));
  struct Case {
    const char* label;
    std::string payload;
    std::string type;
    std::string named;  // what the message must mention
  };
  const std::vector<Case> cases = {
      {"wrong issuer",
       R"({"type":"release","version":1,"issuer":"someone-else","audience":"vorlanta-desktop-release"})", "release",
       "\"issuer\""},
      {"missing issuer", R"({"type":"release","version":1,"audience":"vorlanta-desktop-release"})", "release",
       "\"issuer\""},
      {"wrong audience",
       R"({"type":"release","version":1,"issuer":)" + issuer + R"(,"audience":"vorlanta-desktop-package"})", "release",
       "\"audience\""},
      {"wrong type", testing::valid_payload("package"), "release", "\"type\""},
      {"version 1.0",
       R"({"type":"release","version":1.0,"issuer":)" + issuer + R"(,"audience":"vorlanta-desktop-release"})",
       "release", "\"version\""},
      {"version \"1\"",
       R"({"type":"release","version":"1","issuer":)" + issuer + R"(,"audience":"vorlanta-desktop-release"})",
       "release", "\"version\""},
      {"version 2",
       R"({"type":"package","version":2,"issuer":)" + issuer + R"(,"audience":"vorlanta-desktop-package"})", "package",
       "\"version\""},
      {"not JSON", "release", "release", "JSON"},
      {"JSON followed by garbage", testing::valid_payload("release") + "x", "release", "JSON"},
      {"an array", "[" + testing::valid_payload("release") + "]", "release", "object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_text(path("payload.json"), c.payload);
    const Outcome r = run_publish({"sign", "--type", c.type, "--key", path("key.pem"), "--key-id", "k", "--payload",
                                   path("payload.json"), "--out", path("envelope.json")});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    expect_one_line_message(r);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("envelope.json")));
  }
}

TEST_F(PublishCli, SignedEnvelopeVerifiesWithTheTableThatKeygenWrote) {
  ASSERT_FALSE(keygen("vorlanta-test-2").empty());
  const TrustedKeyTable table = TrustedKeyTable::load(read_text(path("table.json")));
  ASSERT_EQ(table.size(), 1u);

  for (const std::string type : {"release", "package"}) {
    SCOPED_TRACE(type);
    // Exact bytes are signed, the trailing line feed included.
    const std::string payload = testing::valid_payload(type, R"(, "notes" : "é" )") + "\n";
    write_text(path("payload.json"), payload);
    const Outcome to_stdout = run_publish({"sign", "--type", type, "--key", path("key.pem"), "--key-id",
                                           "vorlanta-test-2", "--payload", path("payload.json")});
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.err, "");
    const Outcome to_file =
        run_publish({"sign", "--type", type, "--key", path("key.pem"), "--key-id", "vorlanta-test-2", "--payload",
                     path("payload.json"), "--out", path("envelope.json")});
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(to_file.out, "");
    // Ed25519 signatures are deterministic: both runs write the same envelope.
    EXPECT_EQ(read_text(path("envelope.json")), to_stdout.out);

    ASSERT_FALSE(to_stdout.out.empty());
    EXPECT_EQ(to_stdout.out.back(), '\n');
    std::optional<json::Value> value = json::parse(to_stdout.out);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(to_stdout.out.rfind(R"({"algorithm":"Ed25519","keyId":"vorlanta-test-2","payload":")", 0), 0u);
    const std::optional<Envelope> envelope = parse_envelope(*value);
    ASSERT_TRUE(envelope.has_value());
    Result<std::vector<unsigned char>> signed_bytes = decode_base64url(envelope->payload, kMaxPayloadBytes);
    ASSERT_TRUE(signed_bytes.ok());
    EXPECT_EQ(std::string(signed_bytes->begin(), signed_bytes->end()), payload);

    Result<json::Value> verified = verify_envelope(*envelope, table, type);
    ASSERT_TRUE(verified.ok()) << wire_text(verified.error());
    EXPECT_EQ(*verified, *json::parse(payload));
    fs::remove(path("envelope.json"));
  }
}

TEST_F(PublishCli, VerifyTrustsEveryKeyOfARotatingTable) {
  // The old key's table, then the new key added beside it, and the new key's own table.
  const std::string old_public = keygen("key-2026");
  ASSERT_FALSE(old_public.empty());
  fs::rename(path("key.pem"), path("old.pem"));
  const Outcome added = run_publish({"keygen", "--key-id", "key-2027", "--private-key", path("new.pem"), "--table",
                                     path("new-table.json"), "--add-to-table", path("table.json")});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(TrustedKeyTable::load(read_text(path("table.json"))).size(), 2u);
  EXPECT_EQ(TrustedKeyTable::load(read_text(path("new-table.json"))).size(), 1u);
  // Adding an id that the table already holds changes nothing.
  const std::string both = read_text(path("table.json"));
  EXPECT_EQ(run_publish({"keygen", "--key-id", "key-2027", "--private-key", path("again.pem"), "--add-to-table",
                         path("table.json")})
                .status,
            1);
  EXPECT_EQ(read_text(path("table.json")), both);

  write_text(path("payload.json"), testing::valid_payload("release", R"(,"notes":"\u001b[31m\u009b31m")"));
  for (const std::string key : {"old", "new"}) {
    const std::string id = key == "old" ? "key-2026" : "key-2027";
    const Outcome signed_envelope = run_publish({"sign", "--type", "release", "--key", path(key + ".pem"), "--key-id",
                                                 id, "--payload", path("payload.json"), "--out", path(key + ".env")});
    ASSERT_EQ(signed_envelope.status, 0) << signed_envelope.err;
  }

  struct Case {
    std::string envelope;
    std::string table;
    int status;
    std::string out_starts;
  };
  const std::vector<Case> cases = {
      {"old.env", "table.json", 0, "{\n  \"audience\": \"vorlanta-desktop-release\",\n"},
      {"new.env", "table.json", 0, "{\n  \"audience\": \"vorlanta-desktop-release\",\n"},
      {"new.env", "new-table.json", 0, "{\n"},
      {"old.env", "new-table.json", 1, "untrusted_key: key id \"key-2026\" is not in the key table "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.envelope + " with " + c.table);
    const Outcome r = run_publish({"verify", "--table", path(c.table), "--type", "release", path(c.envelope)});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << r.out;
    // Neither key's text reaches the output, and the control characters in the payload (ESC,
    // and the C1 control U+009B that some terminals read as ESC [) are escaped.
    EXPECT_EQ(r.out.find(old_public), std::string::npos);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos);
    if (c.status == 0) {
      EXPECT_NE(r.out.find("\\u001b[31m\\u009b31m"), std::string::npos) << r.out;
    }
  }
  EXPECT_NE(run_publish({"verify", "--table", path("new-table.json"), "--type", "release", path("old.env")})
                .out.find("(it holds \"key-2027\")"),
            std::string::npos);
}

TEST_F(PublishCli, VerifyExplainsWhichMemberAndWhatItHolds) {
  ASSERT_FALSE(keygen("k").empty());
  const std::string payload = R"({"type":"release","version":1,"issuer":"another-games","audience":"vorlanta-desktop-release"})";
  write_text(path("payload.json"), payload);
  // sign refuses the payload for this build's issuer; a build for "another-games" accepts it.
  ASSERT_NE(run_publish({"sign", "--type", "release", "--key", path("key.pem"), "--key-id", "k", "--payload",
                         path("payload.json")})
                .status,
            0);
  publish::Expected<EvpPkeyPtr> key = publish::read_private_key(path("key.pem"));
  ASSERT_TRUE(key.ok());
  publish::Expected<json::Value> envelope = publish::sign_raw(**key, "k", testing::bytes_of(payload));
  ASSERT_TRUE(envelope.ok());
  write_text(path("envelope.json"), json::to_string(*envelope));

  const Outcome refused = run_publish({"verify", "--table", path("table.json"), "--type", "release", path("envelope.json")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "invalid_audience: payload member \"issuer\" is \"another-games\"; it must be the string " +
                             json::to_string(json::Value(config::issuer)) + " (the issuer)\n");
  const Outcome accepted = run_publish({"verify", "--table", path("table.json"), "--type", "release", "--issuer",
                                        "another-games", "--compact", path("envelope.json")});
  EXPECT_EQ(accepted.status, 0) << accepted.out;
  EXPECT_EQ(accepted.out, json::to_string(*json::parse(payload)) + "\n");
}

TEST_F(PublishCli, VerifyAndCheckAnswerTwoWhenTheyCannotJudge) {
  ASSERT_FALSE(keygen("k").empty());
  write_text(path("envelope.json"), "{}");
  fs::create_directory(path("root"));
  const std::vector<std::vector<std::string>> command_lines = {
      {"verify", "--type", "release", path("envelope.json")},
      {"verify", "--table", path("table.json"), path("envelope.json")},
      {"verify", "--table", path("table.json"), "--type", "Release", path("envelope.json")},
      {"verify", "--table", path("table.json"), "--type", "release"},
      {"verify", "--table", path("table.json"), "--type", "release", path("envelope.json"), path("envelope.json")},
      {"verify", "--table", path("missing.json"), "--type", "release", path("envelope.json")},
      {"verify", "--table", path("table.json"), "--type", "release", path("missing.json")},
      {"verify", "--table", path("table.json"), "--type", "release", dir_.string()},
      {"check", "--table", path("table.json"), path("envelope.json")},
      {"check", "--table", path("table.json"), "--content-root", path("missing"), path("envelope.json")},
      {"check", "--table", path("table.json"), "--content-root", path("envelope.json"), path("envelope.json")},
      {"check", "--table", path("table.json"), "--content-root", path("root"), path("missing.json")},
      {"check", "--table", path("table.json"), "--content-root", path("root"), "--compact", path("envelope.json")},
  };
  expect_each_refused(command_lines, [](int status) { EXPECT_EQ(status, 2); });
}

TEST_F(PublishCli, CheckRefusesEntriesThatNoReadReaches) {
  ASSERT_FALSE(keygen("k").empty());
  fs::create_directories(path("root/pkg/1/data"));
  write_text(path("root/pkg/1/data/a.txt"), "hello");
  const std::string sha = content::sha256_hex(testing::bytes_of("hello")).value_or("");
  const std::string entry = R"({"logicalPath":"a","path":"data/a.txt","size":5,"sha256":")" + sha + R"("})";
  const std::string manifest = testing::valid_payload("package", R"(,"packageId":"pkg","packageVersion":"1","files":[)" +
                                                                     entry + "," + entry + R"(,{"path":"data/a.txt"},)" +
                                                                     R"({"logicalPath":""},7])");
  publish::Expected<EvpPkeyPtr> key = publish::read_private_key(path("key.pem"));
  ASSERT_TRUE(key.ok());
  publish::Expected<json::Value> envelope = publish::sign_raw(**key, "k", testing::bytes_of(manifest));
  ASSERT_TRUE(envelope.ok());
  write_text(path("manifest.json"), json::to_string(*envelope));

  const Outcome r = run_publish({"check", "--table", path("table.json"), "--content-root", path("root"),
                                 path("manifest.json")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "ok \"a\"\n"
            "invalid_file \"a\": files[0] has the same \"logicalPath\": reads of it get that entry\n"
            "invalid_file files[2]: the entry has no \"logicalPath\": no read can ask for it\n"
            "invalid_input \"\": \"logicalPath\" is empty or longer than 19999 bytes: no read can ask for it\n"
            "invalid_file files[4]: the entry is a number, not an object: no read reaches it\n");

  // On a terminal the same report follows a count of the files, erased before the report.
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no /usr/bin/script to give the program a terminal";
  const std::string command = kProgram + " check --table " + path("table.json") + " --content-root " + path("root") +
                              " " + path("manifest.json");
  const Outcome on_terminal = run_script(command);
  EXPECT_EQ(on_terminal.status, 1);
  EXPECT_NE(on_terminal.out.find("\rchecking file 1 of 5"), std::string::npos) << on_terminal.out;
  EXPECT_NE(on_terminal.out.find("\rchecking file 5 of 5\r\033[Kok \"a\"\r\n"), std::string::npos) << on_terminal.out;
}

}  // namespace
}  // namespace vorlanta::envelopes

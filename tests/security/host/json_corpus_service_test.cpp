// The public JSON parsing corpus sent through the built service: each document travels as the
// payload of a request to an operation that no one bears, so accepted documents answer
// "unknown_operation" with the request's id and refused ones "invalid_input" with id 0.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "host/utf8.h"

namespace vorlanta {
namespace {

namespace fs = std::filesystem;
using vorlanta::testing::run_program;

const std::string kService = VORLANTA_BIN_DIR "/vorlanta-security";
const fs::path kCorpus = VORLANTA_SHARED_DIR "/conformance/json-test-suite/test_parsing";
const std::string kAccepted = R"({"error":{"code":"unknown_operation"},"id":7,"ok":false})";
const std::string kRefused = R"({"error":{"code":"invalid_input"},"id":0,"ok":false})";

struct Document {
  std::string name;
  std::string request;  // one line, line feed included
  bool utf8;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The corpus files whose names start with prefix, as request lines. A line feed can only
// stand as white space in an accepted document, so there it becomes a space; refused and
// undecided documents that hold one cannot travel on one line and are counted as skipped.
std::vector<Document> load(const std::string& prefix, int& skipped) {
  std::vector<Document> documents;
  for (const fs::directory_entry& entry : fs::directory_iterator(kCorpus)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    std::string text = read_file(entry.path());
    if (text.find('\n') != std::string::npos) {
      if (prefix != "y_") {
        ++skipped;
        continue;
      }
      std::replace(text.begin(), text.end(), '\n', ' ');
    }
    std::string request = R"({"id":7,"operation":"x","payload":)" + text + "}\n";
    const bool utf8 = host::is_valid_utf8(request);
    documents.push_back({name, std::move(request), utf8});
  }
  std::sort(documents.begin(), documents.end(), [](const Document& a, const Document& b) { return a.name < b.name; });
  return documents;
}

// Sends every UTF-8 document to one service process and returns the response lines.
std::vector<std::string> answers_for(const std::vector<const Document*>& documents) {
  std::string input;
  for (const Document* d : documents) input += d->request;
  const auto run = run_program({kService}, input);
  EXPECT_EQ(run.exit.code, 0);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(run.out.substr(start, end - start));
  }
  return lines;
}

// A document that is not UTF-8 must end the service without a response.
void expect_ends_service(const Document& d) {
  SCOPED_TRACE(d.name);
  const auto run = run_program({kService}, d.request);
  EXPECT_TRUE(run.exit.exited);
  EXPECT_EQ(run.exit.code, 0);
  EXPECT_EQ(run.out, "");
}

class JsonCorpusThroughService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "JSON test corpus not found at " << kCorpus;
  }
};

TEST_F(JsonCorpusThroughService, AcceptedDocumentsAreDispatched) {
  int skipped = 0;
  const std::vector<Document> documents = load("y_", skipped);
  ASSERT_FALSE(documents.empty());
  std::vector<const Document*> sent;
  for (const Document& d : documents) {
    EXPECT_TRUE(d.utf8) << d.name;
    sent.push_back(&d);
  }
  const std::vector<std::string> answers = answers_for(sent);
  ASSERT_EQ(answers.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(answers[i], kAccepted) << sent[i]->name;
  std::printf("[ corpus   ] y_: %zu documents answered\n", sent.size());
}

TEST_F(JsonCorpusThroughService, RefusedDocumentsAnswerInvalidInputOrEndTheService) {
  int skipped = 0;
  const std::vector<Document> documents = load("n_", skipped);
  ASSERT_FALSE(documents.empty());
  std::vector<const Document*> utf8;
  int not_utf8 = 0;
  for (const Document& d : documents) {
    if (d.utf8) {
      utf8.push_back(&d);
    } else {
      ++not_utf8;
      expect_ends_service(d);
    }
  }
  const std::vector<std::string> answers = answers_for(utf8);
  ASSERT_EQ(answers.size(), utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) EXPECT_EQ(answers[i], kRefused) << utf8[i]->name;
  std::printf("[ corpus   ] n_: %zu answered invalid_input, %d not UTF-8 (service ended), %d skipped (line feed)\n",
              utf8.size(), not_utf8, skipped);
}

TEST_F(JsonCorpusThroughService, UndecidedDocumentsGoEitherWayWithoutCrashOrHang) {
  int skipped = 0;
  const std::vector<Document> documents = load("i_", skipped);
  std::vector<const Document*> utf8;
  for (const Document& d : documents) {
    if (d.utf8) {
      utf8.push_back(&d);
    } else {
      expect_ends_service(d);
    }
  }
  const std::vector<std::string> answers = answers_for(utf8);
  ASSERT_EQ(answers.size(), utf8.size());
  int accepted = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    EXPECT_TRUE(answers[i] == kAccepted || answers[i] == kRefused) << utf8[i]->name << ": " << answers[i];
    accepted += answers[i] == kAccepted;
  }
  std::printf("[ corpus   ] i_: %d accepted, %zu refused, %zu not UTF-8, %d skipped (line feed)\n", accepted,
              utf8.size() - static_cast<std::size_t>(accepted), documents.size() - utf8.size(), skipped);
}

}  // namespace
}  // namespace vorlanta

// Each row breaks one step of a content read together with several later ones: the code
// must be that of the earliest broken step.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "content_fixture.h"
#include "json/reader.h"

namespace vorlanta::content::testing {
namespace {

// The tests pin down the order in which a content read examines its input. A table row names a set
// of faults, and read_with builds a good entry, payload, envelope and request in turn, putting in
// each fault at the stage it belongs to, then runs the read. Since several faults are present at
// once, the returned code shows which was met first. The enumerators follow the order of the
// table's rows. Two further tests build their own input, for the codes of the envelope
// verification and for parameters that are not an object.
enum class Fault {
  not_an_envelope,        // "manifest" is 5
  bad_signature,          // the signature of other bytes
  unknown_key,            // a key id that the table lacks
  id_not_a_string,        // "packageId": 7
  id_not_a_segment,       // "packageId": ".."
  no_logical_path,        // parameter absent
  files_not_an_array,     // "files": {}
  no_matching_entry,      // asks for another logical path
  path_not_a_string,      // entry "path": 5
  path_breaks_its_rule,   // entry "path": "data/a/b"
  no_sha256,              // entry without "sha256"
  not_initialized,        // no content root
  file_missing,           // entry "path" names an absent file
  file_outside_the_root,  // entry "path" names a link to a matching file outside the root
  size_differs,           // declared size one more
  is_a_directory,         // entry "path" names a directory; declared size is its size
  sha256_differs,         // declared digest of other bytes
  range_too_long,         // "start" one past the end
};

// Returns a copy of the member. The name must be present, because the result of find is
// dereferenced unchecked.
json::Value member(const json::Value& object, std::string_view name) { return *object.as_object()->find(name); }

class ReadContentSteps : public ContentTest {
 protected:
  // These are 24 bytes, so size_differs declares 25 and range_too_long starts at 25.
  static constexpr std::string_view kBytes = "stored bytes of the file";

  ReadContentSteps() {
    write_bytes(data_path() + "/file.bin", kBytes);
    make_directories(data_path() + "/folder");
    make_directories(temp_path() + "/outside");
    // The file outside has the same bytes as the one inside, so size and digest would match
    // through the link. Only its place can be the reason for the refusal.
    write_bytes(temp_path() + "/outside/file.bin", kBytes);
    std::filesystem::create_symlink(temp_path() + "/outside/file.bin", data_path() + "/outside.bin");
  }

  // The faults go in from the inside outwards: entry, payload, envelope, parameters. Those of the
  // entry and the payload must come before sign, or the read would stop at the signature and never
  // reach them.
  Result<json::Value> read_with(const std::set<Fault>& faults) {
    auto has = [&](Fault f) { return faults.count(f) != 0; };
    json::Value file = entry("file", "data/file.bin", kBytes);
    json::Object& fields = *file.as_object();
    // The faults that set "path" overwrite one another, the last one winning, so a row should name
    // at most one of them.
    if (has(Fault::path_not_a_string)) fields.set("path", json::Value(std::uint64_t{5}));
    if (has(Fault::path_breaks_its_rule)) fields.set("path", json::Value("data/a/b"));
    if (has(Fault::file_missing)) fields.set("path", json::Value("data/absent.bin"));
    if (has(Fault::file_outside_the_root)) fields.set("path", json::Value("data/outside.bin"));
    // The directory's own size is declared, so the refusal cannot come from a difference in size.
    // Naming size_differs as well would overwrite it below.
    if (has(Fault::is_a_directory)) {
      struct stat status {};
      ::stat((data_path() + "/folder").c_str(), &status);
      fields.set("path", json::Value("data/folder"));
      fields.set("size", json::Value(static_cast<std::uint64_t>(status.st_size)));
    }
    if (has(Fault::size_differs)) fields.set("size", json::Value(std::uint64_t{kBytes.size() + 1}));
    if (has(Fault::sha256_differs)) fields.set("sha256", json::Value(sha256_hex_of("other bytes")));
    // This comes last among the entry changes, because fields refers into file and the assignment
    // at the end replaces the object it refers to.
    if (has(Fault::no_sha256)) {
      json::Object without;
      for (const json::Member& m : fields) {
        if (m.name != "sha256") without.set(m.name, m.value);
      }
      file = json::Value(std::move(without));
    }

    json::Object payload = manifest({file});
    if (has(Fault::id_not_a_string)) payload.set("packageId", json::Value(std::uint64_t{7}));
    if (has(Fault::id_not_a_segment)) payload.set("packageId", json::Value(".."));
    if (has(Fault::files_not_an_array)) payload.set("files", json::Value(json::Object{}));

    json::Value envelope = sign(payload);
    // The signature is a real one by the same signer, but over the text "x". It is well formed, so
    // it fails in the verification and not in the decoding.
    if (has(Fault::bad_signature)) envelope.as_object()->set("signature", member(signer_.sign_text("x"), "signature"));
    if (has(Fault::unknown_key)) envelope.as_object()->set("keyId", json::Value("someone-else"));
    // Replaces the whole envelope and so has to follow the two changes above, which need an object
    // to set their members in.
    if (has(Fault::not_an_envelope)) envelope = json::Value(std::uint64_t{5});

    json::Value params = request(std::move(envelope), has(Fault::no_matching_entry) ? "other" : "file",
                                 has(Fault::range_too_long) ? std::optional<json::Value>(std::uint64_t{kBytes.size() + 1})
                                                            : std::nullopt);
    // The parameter is taken out of the finished request by copying every other member.
    if (has(Fault::no_logical_path)) {
      json::Object without;
      for (const json::Member& m : *params.as_object()) {
        if (m.name != "logicalPath") without.set(m.name, m.value);
      }
      params = json::Value(std::move(without));
    }
    // All rows of the table run on one fixture object. The root is put back after the read,
    // otherwise each row after the first without a root would answer not_initialized too.
    const std::optional<std::string> root = content_root_;
    if (has(Fault::not_initialized)) forget_root();
    Result<json::Value> result = read(params);
    content_root_ = root;
    return result;
  }
};

TEST_F(ReadContentSteps, TheEarliestBrokenStepDecidesTheCode) {
  using F = Fault;
  struct Case {
    const char* step;
    std::set<Fault> faults;
    const char* code;
  };
  // Each row lists its earliest fault first and then some that belong to later steps. With
  // size_differs, sha256_differs and range_too_long together the answer must be invalid_size, so
  // neither the digest nor the range may be judged before the size. The last row has no fault and
  // shows that the starting point itself is readable.
  const Case cases[] = {
      {"manifest is not an envelope",
       {F::not_an_envelope, F::id_not_a_string, F::no_logical_path, F::files_not_an_array, F::not_initialized},
       "invalid_manifest"},
      {"signature does not verify",
       {F::bad_signature, F::id_not_a_string, F::no_logical_path, F::files_not_an_array, F::not_initialized},
       "invalid_signature"},
      {"key is not trusted", {F::unknown_key, F::id_not_a_segment, F::no_logical_path}, "untrusted_key"},
      {"packageId is not a string", {F::id_not_a_string, F::files_not_an_array, F::not_initialized}, "invalid_input"},
      {"packageId is not a name segment",
       {F::id_not_a_segment, F::no_logical_path, F::files_not_an_array, F::not_initialized},
       "invalid_path"},
      {"logicalPath is missing", {F::no_logical_path, F::files_not_an_array, F::path_breaks_its_rule}, "invalid_input"},
      {"files is not an array", {F::files_not_an_array, F::not_initialized}, "invalid_manifest"},
      {"no entry matches", {F::no_matching_entry, F::path_not_a_string, F::not_initialized}, "invalid_file"},
      {"path is not a string", {F::path_not_a_string, F::no_sha256, F::not_initialized}, "invalid_input"},
      {"path breaks its rule", {F::path_breaks_its_rule, F::no_sha256, F::not_initialized}, "invalid_path"},
      {"sha256 is missing", {F::no_sha256, F::not_initialized, F::file_missing}, "invalid_input"},
      {"service not initialized",
       {F::not_initialized, F::file_missing, F::size_differs, F::sha256_differs, F::range_too_long},
       "not_initialized"},
      {"stored file is missing", {F::file_missing, F::size_differs, F::sha256_differs, F::range_too_long},
       "missing_file"},
      {"stored file lies outside the root",
       {F::file_outside_the_root, F::size_differs, F::sha256_differs, F::range_too_long},
       "invalid_path"},
      {"sizes differ", {F::size_differs, F::sha256_differs, F::range_too_long}, "invalid_size"},
      {"stored file is a directory", {F::is_a_directory, F::sha256_differs, F::range_too_long}, "missing_file"},
      {"digests differ", {F::sha256_differs, F::range_too_long}, "corrupt_package"},
      {"range is past the end", {F::range_too_long}, "invalid_range"},
      {"nothing broken", {}, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    EXPECT_EQ(outcome(read_with(c.faults)), c.code);
  }
}

TEST_F(ReadContentSteps, CodesOfTheEnvelopeVerificationPassUnchanged) {
  json::Object wrong_audience = manifest({entry("file", "data/file.bin", kBytes)});
  // Audience and type are changed before signing, so the signature is good and the refusal is
  // about what was signed.
  wrong_audience.set("audience", json::Value("vorlanta-desktop-release"));
  json::Object release_type = manifest({entry("file", "data/file.bin", kBytes)});
  release_type.set("type", json::Value("release"));
  json::Value padded = sign(manifest({entry("file", "data/file.bin", kBytes)}));
  // The added padding answers invalid_encoding and not invalid_signature: the text is refused as
  // an encoding before it is judged as a signature.
  padded.as_object()->set("signature", json::Value(std::string(*padded.as_object()->find("signature")->as_string()) + "=="));
  json::Value wrong_algorithm = sign(manifest({entry("file", "data/file.bin", kBytes)}));
  wrong_algorithm.as_object()->set("algorithm", json::Value("ed25519"));
  json::Value five_members = sign(manifest({entry("file", "data/file.bin", kBytes)}));
  // An additional member is not ignored: the envelope is refused as a whole, although its other
  // four members are unchanged.
  five_members.as_object()->set("extra", json::Value("x"));
  const json::Value good = sign(manifest({entry("file", "data/file.bin", kBytes)}));
  // An array has no member names, so the four strings are told apart by position: algorithm,
  // keyId, payload, signature.
  const json::Value as_array(json::Array{member(good, "algorithm"), member(good, "keyId"), member(good, "payload"),
                                         member(good, "signature")});
  struct Case {
    const char* name;
    json::Value envelope;
    const char* code;
  };
  // The text "{not json" is properly signed, so its row gets past the signature and fails only
  // when the payload is parsed.
  const Case cases[] = {
      {"audience of a release", sign(wrong_audience), "invalid_audience"},
      {"payload type release", sign(release_type), "invalid_audience"},
      {"padded signature", padded, "invalid_encoding"},
      {"algorithm in lowercase", wrong_algorithm, "invalid_signature"},
      {"payload is not JSON", signer_.sign_text("{not json"), "invalid_payload"},
      {"envelope with a fifth member", five_members, "invalid_manifest"},
      {"envelope as an array of four strings", as_array, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(read(request(c.envelope, "file"))), c.code);
  }
}

TEST_F(ReadContentSteps, APayloadThatIsNotAnObjectHasNoManifest) {
  for (const char* text : {"null", "[1]", "\"manifest\"", "5"}) {
    SCOPED_TRACE(text);
    // The parsed text takes the place of all the parameters, not of the manifest alone. None of
    // the four values has members, so there is no "manifest" to find, and the answer is the same
    // as for a malformed one.
    EXPECT_EQ(outcome(read(*json::parse(text))), "invalid_manifest");
  }
}

}  // namespace
}  // namespace vorlanta::content::testing

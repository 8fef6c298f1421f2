#pragma once
// One small package, "quiz" version "1.0", for the targets that read content: its files, the
// payload text of its manifest, and a content root in a temporary folder that holds it. The
// manifest also lists entries whose stored file is missing, altered, of another size, a link
// or a folder, so that every failure of a read is one mutation away.

#include <string>
#include <string_view>

namespace vorlanta::fuzzing {

inline constexpr std::string_view kSamplePackageId = "quiz";
inline constexpr std::string_view kSamplePackageVersion = "1.0";

// The logical paths of the manifest's entries, in its order.
inline constexpr std::string_view kSampleLogicalPaths[] = {
    "questions.json", "images/logo.png", "empty.txt", "tampered.txt",
    "missing.ogg",    "wrong-size.txt",  "link.txt",  "escape.txt", "folder"};

// The compact text of the manifest payload (a "package" payload with the configured issuer).
// It depends on no file: the same text every time.
const std::string& sample_manifest_text();

// The canonical path of a content root, made on first use in a fresh folder below the
// temporary directory ($TMPDIR or /tmp) and removed when the process exits normally.
// Aborts when it cannot be made.
const std::string& sample_content_root();

}  // namespace vorlanta::fuzzing

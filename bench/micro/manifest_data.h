/*
 * Builds manifest data from the index alone, so every run works on the same bytes: large_manifest
 * numbers its entries from 0 and moves the finished array into the manifest object.
 */
#pragma once
// A large package manifest for the micro-benchmarks: `files` entries as vorlanta-publish
// writes them.

#include <cstdio>
#include <string>

#include "json/value.h"

namespace vorlanta::bench {

inline json::Value manifest_entry(std::size_t i) {
  char name[32];
  // Pads to six digits, so 19999 gives q-019999.json; even a 20-digit index fits the 32 bytes.
  std::snprintf(name, sizeof name, "q-%06zu.json", i);
  json::Object entry;
  entry.set("contentType", json::Value("application/json"));
  entry.set("logicalPath", json::Value(std::string("questions/") + name));
  entry.set("path", json::Value(std::string("data/") + name));
  // The digest has the length of a SHA-256 in hex but hashes nothing: one digit repeated 64 times,
  // such as '9' for entry 12345 (12345 % 16 = 9).
  entry.set("sha256", json::Value(std::string(64, "0123456789abcdef"[i % 16])));
  entry.set("size", json::Value(static_cast<std::uint64_t>(1000 + i)));
  return json::Value(std::move(entry));
}

inline json::Value large_manifest(std::size_t files) {
  json::Array entries;
  for (std::size_t i = 0; i < files; ++i) entries.push_back(manifest_entry(i));
  json::Object manifest;
  manifest.set("audience", json::Value("vorlanta-desktop-package"));
  manifest.set("files", json::Value(std::move(entries)));
  manifest.set("issuer", json::Value("vorlanta-games"));
  manifest.set("packageId", json::Value("planets-quiz"));
  manifest.set("packageVersion", json::Value("1.0.0"));
  manifest.set("type", json::Value("package"));
  manifest.set("version", json::Value(std::uint64_t{1}));
  return json::Value(std::move(manifest));
}

}  // namespace vorlanta::bench

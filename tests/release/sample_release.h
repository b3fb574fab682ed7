// A small release folder for the tests, and reading a manifest back with the
// updater's own reader.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "manifest/manifest_reader.h"

namespace orv::test {

struct SampleFile {
  std::wstring relativePath;
  std::string bytes;
};

// The files written by WriteSampleRelease besides Orv_Update.exe and the copy
// of the updater that stands for an executable with a version resource
// ("app.exe", version 1.0.0.0).
const std::vector<SampleFile>& SampleFiles();

// Writes the sample release under `root`: app.exe, SampleFiles(), and what
// every manifest leaves out: two copies of the updater ("Orv_Update.exe",
// "sub\ORV_UPDATE.EXE") and a file of the updater's folder
// ("Updater\language\english.ini"). False when a file could not be written.
bool WriteSampleRelease(const std::wstring& root);

// One entry as the updater reads it, with its size and sha256.
struct ReadBackEntry {
  manifest::ManifestEntry values;
  std::wstring size;
  std::wstring sha256;
};

struct ReadBackManifest {
  std::wstring mainVersion;
  std::wstring sequence;
  std::vector<ReadBackEntry> entries;
};

// nullopt when the bytes do not parse or an entry cannot be read.
std::optional<ReadBackManifest> ReadBack(const std::string& bytes);

// The manifest's bytes with the signature element's text taken out.
std::string WithoutSignatureText(const std::string& bytes);

}  // namespace orv::test

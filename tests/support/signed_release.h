// Releases signed with the test release key (tests/keys), as a publisher's
// tool would make them.
#pragma once

#include <string>
#include <vector>

#include "manifest/release_trust.h"

namespace orv::test {

struct ReleaseFile {
  std::string fileName;
  std::string dir;
  std::string version;
  std::string downAddress;
  std::string content;
  bool withDigest = true;  // size and sha256 in the entry
};

// The test key pair, raw bytes.
std::string TestPrivateKey();
std::string TestPublicKey();

// A manifest of `files` with their sizes and digests and a sequence, signed.
std::string SignedManifest(const std::string& mainVersion, unsigned long long sequence,
                           const std::vector<ReleaseFile>& files, const std::string& privateKey = TestPrivateKey());
// The same with `rootElements` (XML, such as an <expires> or an <updater>
// section) added at the end of RootNode before it is signed.
std::string SignedManifestWith(const std::string& mainVersion, unsigned long long sequence,
                               const std::vector<ReleaseFile>& files, const std::string& rootElements,
                               const std::string& privateKey = TestPrivateKey());

// The second test key pair (tests/keys/test-rotation-key.*), the publisher's
// next key in the key rotation tests; raw bytes.
std::string RotationPrivateKey();
std::string RotationPublicKey();

// Signs manifest text (UTF-8) by inserting a signature before </RootNode>.
std::string SignManifestText(const std::string& manifest, const std::string& privateKey = TestPrivateKey());

// The same in the older form of six values an entry ("orv-manifest-1"), as an
// older orv-release signed and an older updater stored its record.
std::string SignManifestTextInOlderForm(const std::string& manifest, const std::string& privateKey = TestPrivateKey());

// `manifest` (as BuildManifest makes it) with a sequence, signed.
std::string SignWithSequence(const std::string& manifest, unsigned long long sequence = 1,
                             const std::string& privateKey = TestPrivateKey());

// What a test build believes: the test key, no floor.
manifest::ReleaseTrust TestTrust();

// Lower-case hex SHA-256 of bytes.
std::string Sha256Hex(const std::string& bytes);

}  // namespace orv::test

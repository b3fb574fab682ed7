// SHA-256 (base/sha256 on the CPU's SHA extensions where it has them, else
// the fastest path without them) and ECDSA P-256 on Windows' own cryptography
// (BCrypt). Keys and signatures are
// raw bytes: a public key is X then Y (64 bytes), a private key X, Y then d
// (96 bytes), a signature r then s (64 bytes). Any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/sha256.h"

namespace orv::win {

inline constexpr size_t kSha256Size = kSha256DigestSize;
inline constexpr size_t kPublicKeySize = 64;
inline constexpr size_t kPrivateKeySize = 96;
inline constexpr size_t kSignatureSize = 64;

// The ways to a SHA-256 digest: this program's code on the CPU's SHA
// extensions, its code without them, and Windows' own provider (CNG).
enum class Sha256Path { kExtensions, kPortable, kSystem };

// The path for a CPU without the extensions, whichever was measured fastest:
// under Wine the portable rounds (about 260 MB/s on the bench machine) beat
// Wine's own CNG (180 to 250 MB/s); job_bench prints both.
inline constexpr Sha256Path kSha256PathWithoutExtensions = Sha256Path::kPortable;
// The path this process takes: the extensions where the CPU has them and
// kSha256NoExtensionsVariable does not switch them off, else the one above.
// Decided once.
Sha256Path ChosenSha256Path();
const wchar_t* Sha256PathName(Sha256Path path);

std::optional<std::string> Sha256(std::string_view bytes);

// SHA-256 over bytes that arrive in parts. One thread at a time.
class Sha256Stream {
 public:
  explicit Sha256Stream(Sha256Path path = ChosenSha256Path());
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  // False once the stream is spent or its provider failed.
  bool Add(std::string_view bytes);
  // The digest (32 bytes); the stream is spent afterwards (nullopt then).
  std::optional<std::string> Finish();

 private:
  class SystemHash;

  Sha256Hasher hasher_;
  std::unique_ptr<SystemHash> system_;  // set on the system's path
  bool spent_ = false;
};
// The digest of a whole file, read in blocks; nullopt when it cannot be read.
struct FileDigest {
  std::string sha256;
  unsigned long long size = 0;
};
std::optional<FileDigest> Sha256OfFile(const std::wstring& path);

// Lower-case hexadecimal.
std::string ToHex(std::string_view bytes);

// True when `signature` is a valid signature of the SHA-256 digest `digest`
// under `publicKey`; false for any malformed input.
bool VerifySignature(std::string_view publicKey, std::string_view digest, std::string_view signature);

// A new key pair: the private key (96 bytes); its public half is the first 64.
std::optional<std::string> GeneratePrivateKey();
// Signs the SHA-256 digest `digest`.
std::optional<std::string> SignDigest(std::string_view privateKey, std::string_view digest);

}  // namespace orv::win

// SHA-256 and ECDSA P-256 on Windows' own cryptography (BCrypt). Keys and
// signatures are raw bytes: a public key is X then Y (64 bytes), a private key
// X, Y then d (96 bytes), a signature r then s (64 bytes). Any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orv::win {

inline constexpr size_t kSha256Size = 32;
inline constexpr size_t kPublicKeySize = 64;
inline constexpr size_t kPrivateKeySize = 96;
inline constexpr size_t kSignatureSize = 64;

std::optional<std::string> Sha256(std::string_view bytes);

// SHA-256 over bytes that arrive in parts (each part below 4 GB).
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  bool Add(std::string_view bytes);
  // The digest (32 bytes); the stream is spent afterwards.
  std::optional<std::string> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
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

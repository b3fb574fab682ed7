#include "win/crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "base/cpu_features.h"
#include "win/diagnostic_log.h"
#include "win/handle.h"

namespace orv::win {
namespace {

constexpr size_t kCoordinateSize = 32;

bool Succeeded(NTSTATUS status) { return status >= 0; }

struct AlgorithmTraits {
  using Type = BCRYPT_ALG_HANDLE;
  static Type Empty() { return nullptr; }
  static void Close(Type h) { ::BCryptCloseAlgorithmProvider(h, 0); }
};
struct KeyTraits {
  using Type = BCRYPT_KEY_HANDLE;
  static Type Empty() { return nullptr; }
  static void Close(Type h) { ::BCryptDestroyKey(h); }
};
struct HashTraits {
  using Type = BCRYPT_HASH_HANDLE;
  static Type Empty() { return nullptr; }
  static void Close(Type h) { ::BCryptDestroyHash(h); }
};
using Algorithm = UniqueHandle<AlgorithmTraits>;
using Key = UniqueHandle<KeyTraits>;
using Hash = UniqueHandle<HashTraits>;

Algorithm OpenAlgorithm(const wchar_t* name) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!Succeeded(::BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0))) return Algorithm();
  return Algorithm(handle);
}

// Builds a key blob: header, then the key's bytes.
std::vector<UCHAR> KeyBlob(ULONG magic, std::string_view keyBytes) {
  BCRYPT_ECCKEY_BLOB header{magic, kCoordinateSize};
  std::vector<UCHAR> blob(sizeof(header) + keyBytes.size());
  memcpy(blob.data(), &header, sizeof(header));
  memcpy(blob.data() + sizeof(header), keyBytes.data(), keyBytes.size());
  return blob;
}

Key ImportKey(const Algorithm& algorithm, const wchar_t* blobType, ULONG magic, std::string_view keyBytes) {
  std::vector<UCHAR> blob = KeyBlob(magic, keyBytes);
  BCRYPT_KEY_HANDLE handle = nullptr;
  const NTSTATUS status = ::BCryptImportKeyPair(algorithm.Get(), nullptr, blobType, &handle, blob.data(),
                                                static_cast<ULONG>(blob.size()), 0);
  SecureZeroMemory(blob.data(), blob.size());
  return Succeeded(status) ? Key(handle) : Key();
}

// Opened once: hashes made from one provider may be used on any thread.
BCRYPT_ALG_HANDLE Sha256Provider() {
  static const Algorithm provider = OpenAlgorithm(BCRYPT_SHA256_ALGORITHM);
  return provider.Get();
}

Sha256Blocks CompressionFor(Sha256Path path) {
  // The extensions only where the CPU has them, whoever asks.
  return path == Sha256Path::kExtensions && CpuHasSha256Instructions() ? &Sha256BlocksShaNi : &Sha256BlocksPortable;
}

}  // namespace

Sha256Path ChosenSha256Path() {
  static const Sha256Path chosen = [] {
    const Sha256Path path = UseSha256Instructions() ? Sha256Path::kExtensions : kSha256PathWithoutExtensions;
    const wchar_t* why = path == Sha256Path::kExtensions ? L""
                         : CpuHasSha256Instructions()    ? L" (the CPU's SHA extensions are switched off)"
                                                         : L" (the CPU lacks the SHA extensions)";
    LogEvent(std::wstring(L"[sha256] digests by the ") + Sha256PathName(path) + L" path" + why);
    return path;
  }();
  return chosen;
}

const wchar_t* Sha256PathName(Sha256Path path) {
  switch (path) {
    case Sha256Path::kExtensions:
      return L"SHA-extensions";
    case Sha256Path::kPortable:
      return L"portable";
    case Sha256Path::kSystem:
      return L"Windows CNG";
  }
  return L"?";
}

// A hash object of Windows' provider.
class Sha256Stream::SystemHash {
 public:
  bool Open() {
    BCRYPT_HASH_HANDLE handle = nullptr;
    if (Sha256Provider() == nullptr ||
        !Succeeded(::BCryptCreateHash(Sha256Provider(), &handle, nullptr, 0, nullptr, 0, 0))) {
      return false;
    }
    hash_.Reset(handle);
    return true;
  }
  bool Add(std::string_view bytes) {
    // The provider takes a ULONG length and a non-const pointer it only reads.
    constexpr std::size_t kLargestPart = 1u << 30;
    while (!bytes.empty()) {
      const std::size_t part = std::min(bytes.size(), kLargestPart);
      auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
      if (!Succeeded(::BCryptHashData(hash_.Get(), data, static_cast<ULONG>(part), 0))) return false;
      bytes.remove_prefix(part);
    }
    return true;
  }
  std::optional<std::string> Finish() {
    std::string digest(kSha256Size, '\0');
    if (!Succeeded(::BCryptFinishHash(hash_.Get(), reinterpret_cast<PUCHAR>(digest.data()),
                                      static_cast<ULONG>(digest.size()), 0))) {
      return std::nullopt;
    }
    return digest;
  }

 private:
  Hash hash_;
};

Sha256Stream::Sha256Stream(Sha256Path path) : hasher_(CompressionFor(path)) {
  if (path != Sha256Path::kSystem) return;
  // Without the provider, the program's own code does the work.
  system_ = std::make_unique<SystemHash>();
  if (!system_->Open()) system_.reset();
}

Sha256Stream::~Sha256Stream() = default;

bool Sha256Stream::Add(std::string_view bytes) {
  if (spent_) return false;
  if (system_) {
    if (system_->Add(bytes)) return true;
    spent_ = true;
    return false;
  }
  hasher_.Add(bytes);
  return true;
}

std::optional<std::string> Sha256Stream::Finish() {
  if (spent_) return std::nullopt;
  spent_ = true;
  if (system_) return system_->Finish();
  return hasher_.Finish();
}

std::optional<std::string> Sha256(std::string_view bytes) {
  Sha256Stream stream;
  if (!stream.Add(bytes)) return std::nullopt;
  return stream.Finish();
}

std::optional<FileDigest> Sha256OfFile(const std::wstring& path) {
  FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return std::nullopt;
  Sha256Stream stream;
  std::vector<char> buffer(1 << 20);
  FileDigest digest;
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) return std::nullopt;
    if (read == 0) break;
    if (!stream.Add(std::string_view(buffer.data(), read))) return std::nullopt;
    digest.size += read;
  }
  std::optional<std::string> sha = stream.Finish();
  if (!sha) return std::nullopt;
  digest.sha256 = std::move(*sha);
  return digest;
}

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

bool VerifySignature(std::string_view publicKey, std::string_view digest, std::string_view signature) {
  if (publicKey.size() != kPublicKeySize || digest.size() != kSha256Size || signature.size() != kSignatureSize) {
    return false;
  }
  const Algorithm algorithm = OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!algorithm) return false;
  const Key key = ImportKey(algorithm, BCRYPT_ECCPUBLIC_BLOB, BCRYPT_ECDSA_PUBLIC_P256_MAGIC, publicKey);
  if (!key) return false;
  std::string hash(digest);
  std::string sig(signature);
  return ::BCryptVerifySignature(key.Get(), nullptr, reinterpret_cast<PUCHAR>(hash.data()),
                                 static_cast<ULONG>(hash.size()), reinterpret_cast<PUCHAR>(sig.data()),
                                 static_cast<ULONG>(sig.size()), 0) == 0;
}

std::optional<std::string> GeneratePrivateKey() {
  const Algorithm algorithm = OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!algorithm) return std::nullopt;
  BCRYPT_KEY_HANDLE handle = nullptr;
  if (!Succeeded(::BCryptGenerateKeyPair(algorithm.Get(), &handle, 256, 0))) return std::nullopt;
  const Key key(handle);
  if (!Succeeded(::BCryptFinalizeKeyPair(key.Get(), 0))) return std::nullopt;
  ULONG size = 0;
  if (!Succeeded(::BCryptExportKey(key.Get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, nullptr, 0, &size, 0))) {
    return std::nullopt;
  }
  std::vector<UCHAR> blob(size);
  if (!Succeeded(::BCryptExportKey(key.Get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(), size, &size, 0)) ||
      size != sizeof(BCRYPT_ECCKEY_BLOB) + kPrivateKeySize) {
    SecureZeroMemory(blob.data(), blob.size());
    return std::nullopt;
  }
  std::string privateKey(reinterpret_cast<const char*>(blob.data()) + sizeof(BCRYPT_ECCKEY_BLOB), kPrivateKeySize);
  SecureZeroMemory(blob.data(), blob.size());
  return privateKey;
}

std::optional<std::string> SignDigest(std::string_view privateKey, std::string_view digest) {
  if (privateKey.size() != kPrivateKeySize || digest.size() != kSha256Size) return std::nullopt;
  const Algorithm algorithm = OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!algorithm) return std::nullopt;
  const Key key = ImportKey(algorithm, BCRYPT_ECCPRIVATE_BLOB, BCRYPT_ECDSA_PRIVATE_P256_MAGIC, privateKey);
  if (!key) return std::nullopt;
  std::string hash(digest);
  // Wine answers a size query with 32 for P-256: the buffer is sized by hand.
  std::string signature(kSignatureSize, '\0');
  ULONG written = 0;
  if (!Succeeded(::BCryptSignHash(key.Get(), nullptr, reinterpret_cast<PUCHAR>(hash.data()),
                                  static_cast<ULONG>(hash.size()), reinterpret_cast<PUCHAR>(signature.data()),
                                  static_cast<ULONG>(signature.size()), &written, 0)) ||
      written != kSignatureSize) {
    return std::nullopt;
  }
  return signature;
}

}  // namespace orv::win

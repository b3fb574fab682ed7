#include <gtest/gtest.h>

#include <windows.h>
#include <bcrypt.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/cpu_features.h"
#include "base/sha256.h"
#include "win/crypto.h"

namespace orv {
namespace {

struct Compression {
  const char* name;
  Sha256Blocks blocks;
};
const Compression kPortable{"portable", &Sha256BlocksPortable};
const Compression kShaNi{"sha-ni", &Sha256BlocksShaNi};

std::string Hex(const std::string& bytes) { return win::ToHex(bytes); }

std::string RandomBytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The digest of `bytes` fed in parts of random sizes (empty parts, parts
// inside one block, parts across several), each part its own string so that
// no part can be read past its end.
std::string DigestInRandomParts(Sha256Blocks blocks, const std::string& bytes, std::mt19937& random,
                                std::size_t largestPart) {
  Sha256Hasher hasher(blocks);
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const std::size_t size = std::min<std::size_t>(random() % (largestPart + 1), bytes.size() - offset);
    const std::string part = bytes.substr(offset, size);
    hasher.Add(part);
    offset += size;
  }
  return hasher.Finish();
}

// SHA-256 by Windows' own provider, for comparison.
std::optional<std::string> BCryptSha256(const std::string& bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return std::nullopt;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::string digest(kSha256DigestSize, '\0');
  std::string input = bytes;
  const bool done = ::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0 &&
                    ::BCryptHashData(hash, reinterpret_cast<PUCHAR>(input.data()), static_cast<ULONG>(input.size()),
                                     0) >= 0 &&
                    ::BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(digest.data()),
                                       static_cast<ULONG>(digest.size()), 0) >= 0;
  if (hash != nullptr) ::BCryptDestroyHash(hash);
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
  return done ? std::optional<std::string>(digest) : std::nullopt;
}

struct KnownAnswer {
  const char* name;
  std::string message;
  const char* digest;
};

std::vector<KnownAnswer> KnownAnswers() {
  return {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 448 bits: the padding needs a second block.
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"a million 'a'", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

void ExpectKnownAnswers(const Compression& compression) {
  for (const KnownAnswer& answer : KnownAnswers()) {
    Sha256Hasher hasher(compression.blocks);
    hasher.Add(answer.message);
    EXPECT_EQ(Hex(hasher.Finish()), answer.digest) << compression.name << ", " << answer.name;
    // The hasher starts over after Finish().
    hasher.Add(answer.message);
    EXPECT_EQ(Hex(hasher.Finish()), answer.digest) << compression.name << ", " << answer.name << ", reused";
  }
}

TEST(Sha256, PortableCompressionGivesTheKnownAnswers) { ExpectKnownAnswers(kPortable); }

TEST(Sha256, ShaNiCompressionGivesTheKnownAnswers) {
  if (!CpuHasSha256Instructions()) GTEST_SKIP() << "this CPU lacks the SHA extensions";
  ExpectKnownAnswers(kShaNi);
}

TEST(Sha256, WindowsFacingDigestsGiveTheKnownAnswersOnEveryPath) {
  for (const KnownAnswer& answer : KnownAnswers()) {
    EXPECT_EQ(Hex(win::Sha256(answer.message).value_or("")), answer.digest) << answer.name;
    for (win::Sha256Path path : {win::Sha256Path::kExtensions, win::Sha256Path::kPortable, win::Sha256Path::kSystem}) {
      // On a CPU without the extensions their path falls back to the portable code.
      win::Sha256Stream stream(path);
      for (std::size_t offset = 0; offset < answer.message.size(); offset += 1000) {
        ASSERT_TRUE(stream.Add(std::string_view(answer.message).substr(offset, 1000))) << answer.name;
      }
      EXPECT_EQ(Hex(stream.Finish().value_or("")), answer.digest) << answer.name << ", " << static_cast<int>(path);
    }
  }
}

// Every length up to a few blocks (each padding case: the length field in the
// last block or in one more), then a few larger ones.
std::vector<std::size_t> MessageLengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (std::size_t n : {1000u, 4095u, 4096u, 65536u + 13u, (1u << 20) + 7u}) lengths.push_back(n);
  return lengths;
}

// Fed in random parts, against the portable compression over the whole
// message at once.
void ExpectSplitsAgree(const Compression& compression) {
  std::mt19937 random(20240611);
  for (std::size_t length : MessageLengths()) {
    const std::string message = RandomBytes(random, length);
    Sha256Hasher whole(&Sha256BlocksPortable);
    whole.Add(message);
    const std::string expected = whole.Finish();
    // Small parts exercise the gathering of split blocks, large ones the
    // blocks taken straight from the part.
    for (std::size_t largestPart : {std::size_t{3}, std::size_t{130}, std::size_t{20000}}) {
      EXPECT_EQ(Hex(DigestInRandomParts(compression.blocks, message, random, largestPart)), Hex(expected))
          << compression.name << ", " << length << " bytes, parts up to " << largestPart;
    }
  }
}

TEST(Sha256, PortableDigestInPartsEqualsTheWholeDigest) { ExpectSplitsAgree(kPortable); }

TEST(Sha256, ShaNiDigestInPartsEqualsThePortableDigest) {
  if (!CpuHasSha256Instructions()) GTEST_SKIP() << "this CPU lacks the SHA extensions";
  ExpectSplitsAgree(kShaNi);
}

// Windows' provider is written apart from this code: every padding case and
// a few larger messages, through the program's digest and the portable
// compression in parts.
TEST(Sha256, AgreesWithWindowsOwnProvider) {
  std::mt19937 random(7);
  for (std::size_t length : MessageLengths()) {
    const std::string message = RandomBytes(random, length);
    const std::optional<std::string> reference = BCryptSha256(message);
    ASSERT_TRUE(reference) << length;
    EXPECT_EQ(Hex(win::Sha256(message).value_or("")), Hex(*reference)) << length << " bytes";
    EXPECT_EQ(Hex(DigestInRandomParts(&Sha256BlocksPortable, message, random, 5000)), Hex(*reference))
        << length << " bytes";
  }
}

TEST(Sha256, StreamIsSpentAfterFinish) {
  for (win::Sha256Path path : {win::Sha256Path::kPortable, win::Sha256Path::kSystem}) {
    win::Sha256Stream stream(path);
    ASSERT_TRUE(stream.Add("abc"));
    EXPECT_EQ(Hex(stream.Finish().value_or("")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(stream.Add("abc"));
    EXPECT_EQ(stream.Finish(), std::nullopt);
  }
}

}  // namespace
}  // namespace orv

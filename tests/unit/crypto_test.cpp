/*
 * Checks Base64, SHA-256 and signatures, the first two against fixed answers. The signature test
 * makes new keys on each run, so it rests on how signing and verifying relate and not on stored
 * values.
 */
#include <gtest/gtest.h>

#include "base/base64.h"
#include "win/crypto.h"

namespace orv {
namespace {

TEST(Base64, RoundTripsAndRefusesNonCanonicalText) {
  struct Case { std::string bytes; std::string text; };
  const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                        {std::string("\x00\xFF\xFE", 3), "AP/+"}};
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeBase64(c.bytes), c.text);
    EXPECT_EQ(DecodeBase64(c.text), std::optional<std::string>(c.bytes));
  }
  // Decoding accepts one spelling per value. "Zh==" is shaped like "Zg==", but its second letter
  // leaves the bits 0001 after the single byte, where only zeros are accepted.
  for (const char* bad : {"Zg=", "Zh==", "Zm9", "Z===", "Zg==Zg==", "Zm 9", "Zm9v\n", "=Zm9"}) {
    EXPECT_EQ(DecodeBase64(bad), std::nullopt) << bad;
  }
}

TEST(Crypto, Sha256KnownAnswers) {
  EXPECT_EQ(win::ToHex(*win::Sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(win::ToHex(*win::Sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Crypto, SignaturesVerifyOnlyUnderTheirKeyAndDigest) {
  const std::optional<std::string> key = win::GeneratePrivateKey();
  ASSERT_TRUE(key);
  const std::optional<std::string> other = win::GeneratePrivateKey();
  ASSERT_TRUE(other);
  // The private key blob starts with the public part, so its first kPublicKeySize bytes are what
  // VerifySignature takes.
  const std::string publicKey = key->substr(0, win::kPublicKeySize);
  const std::string digest = *win::Sha256("release");
  const std::optional<std::string> signature = win::SignDigest(*key, digest);
  ASSERT_TRUE(signature);
  EXPECT_TRUE(win::VerifySignature(publicKey, digest, *signature));
  EXPECT_FALSE(win::VerifySignature(other->substr(0, win::kPublicKeySize), digest, *signature));
  EXPECT_FALSE(win::VerifySignature(publicKey, *win::Sha256("releasf"), *signature));
  std::string flipped = *signature;
  flipped[10] ^= 1;
  EXPECT_FALSE(win::VerifySignature(publicKey, digest, flipped));
  EXPECT_FALSE(win::VerifySignature(publicKey, digest, signature->substr(0, 63)));
  EXPECT_FALSE(win::VerifySignature(std::string(64, '\0'), digest, *signature));
}

}  // namespace
}  // namespace orv

// The release model: what a manifest must be to be believed, and that what is
// installed is exactly what was signed.
#include <gtest/gtest.h>

#include "base/base64.h"
#include "manifest/canonical_text.h"
#include "manifest/manifest_signature.h"
#include "manifest/release.h"
#include "support/manifest_builder.h"
#include "support/signed_release.h"
#include "win/crypto.h"

namespace orv::manifest {
namespace {

using test::BuildManifest;
using test::ReleaseFile;
using test::SignedManifest;
using test::TestTrust;

const std::vector<ReleaseFile> kFiles = {{"a.dll", "", "2.0", "files/a.dll", "new a"},
                                         {"b.dll", "lib\\", "2.1", "files/b.dll", "new b"}};

// Turns a stored manifest into the record that an offer is judged against. The record is read
// under the plain test trust, so a case that changes the keys or the floor changes only how the
// offer is judged.
std::optional<InstalledRelease> Installed(const std::string& record) { return ReadInstalledRelease(record, TestTrust()); }

TEST(Release, HoldsExactlyTheSignedEntriesInOrder) {
  // The spaces around the version are deliberate: a reader that trimmed them would fail the
  // comparison below. No record is given, so no installed sequence plays a part.
  const ReleaseReading reading = ReadRelease(SignedManifest(" 2.0 ", 3, kFiles), TestTrust(), std::nullopt);
  // This must stop the test, since the next line dereferences the release. The wide refusal text
  // is narrowed character by character so that gtest can print it.
  ASSERT_TRUE(reading.release) << std::string(reading.refusal.begin(), reading.refusal.end());
  const Release& release = *reading.release;
  EXPECT_TRUE(release.Verified());
  EXPECT_EQ(release.MainVersion(), std::optional<std::wstring>(L" 2.0 ")) << "shown as the manifest has it";
  ASSERT_EQ(release.Files().size(), 2u);
  const ReleaseFile& b = kFiles[1];
  EXPECT_EQ(release.Files()[1].fileName, L"b.dll");
  EXPECT_EQ(release.Files()[1].dir, L"lib\\");
  EXPECT_EQ(release.Files()[1].version, L"2.1");
  EXPECT_EQ(release.Files()[1].downAddress, L"files/b.dll");
  // The size counts the bytes of the content: "new b" gives 5.
  EXPECT_EQ(release.Files()[1].size, std::optional<std::uint64_t>(b.content.size()));
  // Hex digits are plain ASCII, so widening them one by one loses nothing.
  const std::string hex = test::Sha256Hex(b.content);
  EXPECT_EQ(release.Files()[1].sha256, std::wstring(hex.begin(), hex.end()));
}

TEST(Release, KeysAndBackupKeys) {
  const std::string other = *win::GeneratePrivateKey();
  // The public half is the first part of the generated private key, so cutting it off there gives
  // a key that matches what byOther is signed with.
  const std::string otherPublic = other.substr(0, win::kPublicKeySize);
  const std::string byTest = SignedManifest("2.0", 1, kFiles);
  const std::string byOther = SignedManifest("2.0", 1, kFiles, other);
  // The cases point at the two manifests above instead of copying them, so those must outlive the
  // table.
  struct Case {
    const char* what;
    const std::string* manifest;
    std::vector<std::string> keys;
    bool believed;
  };
  const Case cases[] = {
      {"the built-in key", &byTest, {test::TestPublicKey()}, true},
      {"another key", &byOther, {test::TestPublicKey()}, false},
      {"a backup key built in beside it", &byOther, {test::TestPublicKey(), otherPublic}, true},
      {"the first of two keys", &byTest, {test::TestPublicKey(), otherPublic}, true},
      {"no key at all", &byTest, {}, false},
  };
  // The list of keys is replaced as a whole for each case. One matching key is enough wherever it
  // stands in the list, and an empty list believes nothing.
  for (const Case& c : cases) {
    ReleaseTrust trust = TestTrust();
    trust.publicKeys = c.keys;
    EXPECT_EQ(ReadRelease(*c.manifest, trust, std::nullopt).release.has_value(), c.believed) << c.what;
  }
}

TEST(Release, SequenceRules) {
  const std::string installed5 = SignedManifest("1.0", 5, kFiles);
  const std::vector<ReleaseFile> otherFiles = {{"c.dll", "", "1", "files/c.dll", "c"}};
  struct Case {
    const char* what;
    std::string record;  // empty: no signed release installed
    std::string offered;
    // The floor is the lowest sequence accepted when no signed release is installed. With a floor
    // of 6, sequence 6 passes and 5 does not.
    std::uint64_t floor;
    bool believed;
  };
  // Over a signed record at sequence 5, 6 passes, 4 fails, and 5 passes only with the same files
  // and main version. A signed record replaces the floor, so 6 passes even with a floor of 100. An
  // unsigned record protects nothing: its "9.0" does not stop sequence 1. A sequence must be a
  // whole number below 2^50, which is 1125899906842624.
  const Case cases[] = {
      {"newer", installed5, SignedManifest("2.0", 6, kFiles), 0, true},
      {"older", installed5, SignedManifest("2.0", 4, kFiles), 0, false},
      {"the same release again", installed5, installed5, 0, true},
      {"equal sequence, other content", installed5, SignedManifest("1.0", 5, otherFiles), 0, false},
      {"equal sequence, other main version", installed5, SignedManifest("1.1", 5, kFiles), 0, false},
      {"fresh, at the floor", "", SignedManifest("2.0", 6, kFiles), 6, true},
      {"fresh, below the floor", "", SignedManifest("2.0", 5, kFiles), 6, false},
      {"the floor does not hold over a signed record", installed5, SignedManifest("2.0", 6, kFiles), 100, true},
      {"an unsigned record counts as none", BuildManifest("9.0", {}), SignedManifest("2.0", 1, kFiles), 0, true},
      {"no sequence", "", test::SignManifestText(BuildManifest("2.0", {})), 0, false},
      {"a sequence in words", "", test::SignManifestText(
           "<RootNode><sequence>next</sequence><mainversion>2</mainversion></RootNode>"), 0, false},
      {"a sequence at the cap", "", test::SignManifestText(
           "<RootNode><sequence>1125899906842624</sequence><mainversion>2</mainversion></RootNode>"), 0, false},
  };
  // Each case starts from a fresh trust, so a floor set for one does not leak into the next.
  for (const Case& c : cases) {
    ReleaseTrust trust = TestTrust();
    trust.minimumSequence = c.floor;
    EXPECT_EQ(ReadRelease(c.offered, trust, Installed(c.record)).release.has_value(), c.believed) << c.what;
  }
}

// An updater built with the publisher's new key alone, over a record signed
// with the old one: the record still bounds what may be installed.
TEST(Release, TheFloorOutlivesTheKeyThatSignedTheRecord) {
  ReleaseTrust newKeyOnly = TestTrust();
  newKeyOnly.publicKeys = {test::RotationPublicKey()};
  const std::string newKey = test::RotationPrivateKey();
  const std::string expiry = "<expires>2099-01-01T00:00:00Z</expires>";
  const std::string oldRecord = SignedManifest("1.0", 5, kFiles);
  const std::string oldRecordWithExpiry = test::SignedManifestWith("1.0", 5, kFiles, expiry);
  const std::vector<ReleaseFile> otherFiles = {{"c.dll", "", "1", "files/c.dll", "c"}};

  const std::optional<InstalledRelease> installed = ReadInstalledRelease(oldRecord, newKeyOnly);
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->sequence, 5u);
  EXPECT_FALSE(installed->signatureBelieved);
  EXPECT_TRUE(Installed(oldRecord)->signatureBelieved) << "under the key that signed it";

  struct Case {
    const char* what;
    std::string record;
    std::string offered;
    bool believed;
  };
  const Case cases[] = {
      {"an older release signed with the old key", oldRecord, SignedManifest("0.9", 4, kFiles), false},
      {"an older release signed with the new key", oldRecord, SignedManifest("0.9", 4, kFiles, newKey), false},
      {"the first signed release replayed", oldRecord, SignedManifest("0.1", 1, kFiles, newKey), false},
      {"the installed sequence, other files", oldRecord, SignedManifest("1.0", 5, otherFiles, newKey), false},
      {"the installed release signed with the new key", oldRecord, SignedManifest("1.0", 5, kFiles, newKey), true},
      {"a later release with the new key", oldRecord, SignedManifest("2.0", 6, kFiles, newKey), true},
      {"a later release with the old key", oldRecord, SignedManifest("2.0", 6, kFiles), false},
      {"no expiry over an old record with one", oldRecordWithExpiry, SignedManifest("2.0", 6, kFiles, newKey), false},
      {"an expiry over an old record with one", oldRecordWithExpiry,
       test::SignedManifestWith("2.0", 6, kFiles, expiry, newKey), true},
      {"a record without signature is none", BuildManifest("9.0", {}), SignedManifest("0.1", 1, kFiles, newKey), true},
  };
  for (const Case& c : cases) {
    const std::optional<InstalledRelease> record = ReadInstalledRelease(c.record, newKeyOnly);
    const ReleaseReading reading = ReadRelease(c.offered, newKeyOnly, record);
    EXPECT_EQ(reading.release.has_value(), c.believed)
        << c.what << ": " << std::string(reading.refusal.begin(), reading.refusal.end());
  }
  // The same release under the new key makes the better record.
  const ReleaseReading again = ReadRelease(SignedManifest("1.0", 5, kFiles, newKey), newKeyOnly, installed);
  ASSERT_TRUE(again.release);
  EXPECT_TRUE(RenewsInstalled(*again.release, installed));
  EXPECT_FALSE(RenewsInstalled(*again.release, ReadInstalledRelease(SignedManifest("1.0", 5, kFiles, newKey), newKeyOnly)));
}

TEST(Release, ContentTheSignatureDoesNotCoverIsRefusedAtTheDoor) {
  const std::string good = SignedManifest("2.0", 3, kFiles);
  // Edits a copy of the signed manifest and leaves its signature as it was. Only the first match
  // is replaced, so an edit to an entry hits entry 1. If the text to replace is absent, replace()
  // throws instead of letting a case run on an unchanged manifest.
  const auto changed = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    const char* what;
    std::string manifest;
    std::wstring refusal;  // part of the reason
  };
  // The first three edits are refused because the signature no longer fits. The other five must be
  // refused by a reason that names the stray content and where it stands, so a bare signature
  // failure would not satisfy them.
  const Case cases[] = {
      {"an element added to an entry", changed("<plugname/>", "<plugname/><note>x</note>"), L"does not verify"},
      {"plugname given a value", changed("<plugname/>", "<plugname>evil</plugname>"), L"does not verify"},
      {"an element added to RootNode", changed("<Struct>", "<extra/><Struct>"), L"does not verify"},
      {"a comment in Struct", changed("<Struct>", "<Struct><!-- x -->"), L"a comment in Struct"},
      {"a processing instruction after RootNode", good + "<?evil x?>", L"a processing instruction after RootNode"},
      {"an attribute on an entry", changed("<File>", "<File evil=\"1\">"), L"an attribute evil on entry 1"},
      {"text between entries", changed("</File>", "</File>evil"), L"text in Struct"},
      {"an element inside a value", changed("<plugname/>", "<plugname><b/></plugname>"), L"an element <b>"},
  };
  for (const Case& c : cases) {
    const ReleaseReading reading = ReadRelease(c.manifest, TestTrust(), std::nullopt);
    EXPECT_FALSE(reading.release) << c.what;
    // Comparing the reason as well as the verdict keeps a case from passing because the manifest
    // was refused for something else.
    EXPECT_NE(reading.refusal.find(c.refusal), std::wstring::npos)
        << c.what << ": " << std::string(reading.refusal.begin(), reading.refusal.end());
  }
  // The unedited manifest is accepted, so the refusals above come from the edits alone.
  EXPECT_TRUE(ReadRelease(good, TestTrust(), std::nullopt).release);
}

// Records stored by older updaters are signed in the older form of six values an entry.
TEST(Release, AnOlderUpdatersRecordKeepsItsProtectionButOnlyTheNewFormIsOffered) {
  // Builds a release as usual, takes its signature off and signs the remaining text again in the
  // older form.
  const auto olderForm = [](const std::string& mainVersion, unsigned long long sequence,
                            const std::vector<ReleaseFile>& files) {
    std::string manifest = SignedManifest(mainVersion, sequence, files);
    // Cuts from the indentation before the signature up to the closing root tag. Both positions
    // are worked out before anything is erased, so the length, the difference of the two, still
    // fits the text.
    manifest.erase(manifest.find("  <signature>"), manifest.find("</RootNode>") - manifest.find("  <signature>"));
    return test::SignManifestTextInOlderForm(manifest);
  };
  const std::string record5 = olderForm("1.0", 5, kFiles);
  const std::optional<InstalledRelease> installed = Installed(record5);
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->sequence, 5u);
  // The record keeps the form it was signed in, because an offer with the same sequence has to be
  // compared with it across the two forms.
  EXPECT_EQ(installed->form, CanonicalForm::kSixValues);
  EXPECT_EQ(Installed(SignedManifest("1.0", 5, kFiles))->form, CanonicalForm::kEveryElement);

  const std::vector<ReleaseFile> otherFiles = {{"c.dll", "", "1", "files/c.dll", "c"}};
  struct Case {
    const char* what;
    std::string offered;
    bool believed;
  };
  // Sequence 5 signed in the new form passes over the older record of the same release, so
  // equality rests on the content and not on the signature text. The last case has a higher
  // sequence and is still refused, for its form alone.
  const Case cases[] = {
      {"newer", SignedManifest("2.0", 6, kFiles), true},
      {"older", SignedManifest("2.0", 4, kFiles), false},
      {"the same release signed again in the new form", SignedManifest("1.0", 5, kFiles), true},
      {"equal sequence, other files", SignedManifest("1.0", 5, otherFiles), false},
      {"equal sequence, other main version", SignedManifest("1.1", 5, kFiles), false},
      {"the older form offered", olderForm("2.0", 6, kFiles), false},
  };
  for (const Case& c : cases) {
    const ReleaseReading reading = ReadRelease(c.offered, TestTrust(), installed);
    EXPECT_EQ(reading.release.has_value(), c.believed) << c.what;
    // Judged again for the same record, the same answer.
    if (const ReleaseReading fresh = ReadRelease(c.offered, TestTrust(), std::nullopt); fresh.release) {
      // An empty refusal means accepted, so this compares both the verdict and the wording. The
      // offer in the older form yields no release even without a record, so this step is skipped
      // for it.
      EXPECT_EQ(RecheckRelease(*fresh.release, TestTrust(), installed), reading.refusal) << c.what;
    }
  }
  // Read with no record, so the sequence cannot be the cause and the reason has to name the form.
  const std::wstring refusal = ReadRelease(olderForm("2.0", 6, kFiles), TestTrust(), std::nullopt).refusal;
  EXPECT_NE(refusal.find(L"older form"), std::wstring::npos) << std::string(refusal.begin(), refusal.end());
}

TEST(Release, AReleaseJudgedAgainIsJudgedAsReadingItAgainWouldBe) {
  const std::string installed5 = SignedManifest("1.0", 5, kFiles);
  const std::string other = *win::GeneratePrivateKey();
  const std::string otherPublic = other.substr(0, win::kPublicKeySize);
  struct Case {
    const char* what;
    std::string offered;
    std::string record;  // empty: no signed release installed
    std::vector<std::string> keys;
    std::uint64_t floor;
    bool believed;
  };
  const Case cases[] = {
      {"newer", SignedManifest("2.0", 6, kFiles), installed5, {test::TestPublicKey()}, 0, true},
      {"older", SignedManifest("2.0", 4, kFiles), installed5, {test::TestPublicKey()}, 0, false},
      {"the same release again", installed5, installed5, {test::TestPublicKey()}, 0, true},
      {"equal sequence, other content", SignedManifest("1.1", 5, kFiles), installed5, {test::TestPublicKey()}, 0, false},
      {"fresh, at the floor", SignedManifest("2.0", 6, kFiles), "", {test::TestPublicKey()}, 6, true},
      {"fresh, below the floor", SignedManifest("2.0", 5, kFiles), "", {test::TestPublicKey()}, 6, false},
      {"another key", SignedManifest("2.0", 6, kFiles), installed5, {otherPublic}, 0, false},
      {"a backup key beside it", SignedManifest("2.0", 6, kFiles), installed5, {otherPublic, test::TestPublicKey()}, 0, true},
      {"no key at all", SignedManifest("2.0", 6, kFiles), "", {}, 0, false},
  };
  for (const Case& c : cases) {
    // Read once as the start-up check reads it, then judged for the job's trust and record.
    ReleaseReading first = ReadRelease(c.offered, TestTrust(), std::nullopt);
    // Every offer must be readable under the plain test trust first, even those refused later. The
    // refusals below thus come from the changed keys, floor or record.
    ASSERT_TRUE(first.release) << c.what;
    // The release is moved out of its reading, and the later check on its second file shows that
    // the entries came along.
    const Release kept = std::move(*first.release);
    ReleaseTrust trust = TestTrust();
    trust.publicKeys = c.keys;
    trust.minimumSequence = c.floor;
    // This full reading under the job's trust sets the answer that judging the kept release must
    // match, down to the words of the refusal.
    const std::wstring readAgain = ReadRelease(c.offered, trust, Installed(c.record)).refusal;
    EXPECT_EQ(readAgain.empty(), c.believed) << c.what;
    // CanRecheck is the precondition of RecheckRelease. It holds here even with other keys or
    // none, because both trusts verify; a key that does not match is left for RecheckRelease to
    // refuse.
    ASSERT_TRUE(CanRecheck(kept, trust));
    EXPECT_EQ(RecheckRelease(kept, trust, Installed(c.record)), readAgain) << c.what;
    EXPECT_EQ(kept.Files()[1].fileName, L"b.dll") << "the files moved with the release";
  }
  // A release read one way is not judged the other way.
  ReleaseTrust plain;
  plain.verifies = false;
  const ReleaseReading verified = ReadRelease(installed5, TestTrust(), std::nullopt);
  const ReleaseReading unverified = ReadRelease(installed5, plain, std::nullopt);
  // The mismatch counts in both directions: a verified release is not judged by a trust that skips
  // verifying, nor the reverse.
  EXPECT_FALSE(CanRecheck(*verified.release, plain));
  EXPECT_FALSE(CanRecheck(*unverified.release, TestTrust()));
  EXPECT_TRUE(CanRecheck(*unverified.release, plain));
  EXPECT_EQ(RecheckRelease(*unverified.release, plain, std::nullopt), L"");
}

TEST(Release, SizesAndDigestsMustBeWhatTheyClaim) {
  const std::string digest(64, 'a');
  struct Case {
    const char* what;
    // Raw XML placed inside the single entry, so that a case can give values the builder would not
    // work out from content.
    std::string extra;
    bool believed;
  };
  // The cap is exclusive: 2^50 - 1 passes and 2^50 does not. The 19 nines fit in an unsigned
  // 64-bit integer but not in a signed one, and are refused either way. A digest needs 64 hex
  // digits in either case.
  const Case cases[] = {
      {"largest size", "<size>1125899906842623</size><sha256>" + digest + "</sha256>", true},
      {"size at the cap", "<size>1125899906842624</size><sha256>" + digest + "</sha256>", false},
      {"size of 19 digits", "<size>9999999999999999999</size><sha256>" + digest + "</sha256>", false},
      {"negative size", "<size>-1</size><sha256>" + digest + "</sha256>", false},
      {"upper-case digest", "<size>1</size><sha256>" + std::string(64, 'A') + "</sha256>", true},
      {"short digest", "<size>1</size><sha256>abc</sha256>", false},
      {"no size or digest", "", true},  // believed; such a file is never fetched or installed
  };
  for (const Case& c : cases) {
    // The manifest is signed after the extra text is in place, so a refusal comes from the values
    // and not from the signature.
    const std::string manifest =
        test::SignWithSequence(BuildManifest("2.0", {{"a.dll", "", "1", "files/a.dll", c.extra}}));
    const ReleaseReading reading = ReadRelease(manifest, TestTrust(), std::nullopt);
    EXPECT_EQ(reading.release.has_value(), c.believed) << c.what;
    // The label is made a std::string so that the text is compared and not the pointers. An
    // upper-case digest is accepted but handed on in lower case.
    if (reading.release && std::string(c.what) == "upper-case digest") {
      EXPECT_EQ(reading.release->Files()[0].sha256, std::wstring(64, L'a'));
    }
  }
}

TEST(Release, AnUnverifyingBuildKeepsThePlainReadingRules) {
  ReleaseTrust trust;
  trust.verifies = false;
  std::string manifest = BuildManifest("2.0", {{"a.dll", "", "1", "files/a.dll"}, {"b.dll", "", "1", "files/b.dll"}});
  // rfind picks the last plugname, the one of b.dll, and 11 is the length of "<plugname/>". Under
  // a verifying trust an element inside a value refuses the whole manifest; here it costs only
  // that entry.
  manifest.replace(manifest.rfind("<plugname/>"), 11, "<plugname><x/></plugname>");
  const ReleaseReading reading = ReadRelease(manifest, trust, std::nullopt);
  ASSERT_TRUE(reading.release);
  EXPECT_FALSE(reading.release->Verified());
  ASSERT_EQ(reading.release->Files().size(), 1u) << "an entry with an unreadable element is skipped";
  EXPECT_EQ(reading.release->Files()[0].fileName, L"a.dll");
  EXPECT_FALSE(ReadRelease("<Other/>", trust, std::nullopt).release) << "a document without RootNode";
}

TEST(Release, PublicKeyLists) {
  const std::string key = EncodeBase64(test::TestPublicKey());
  // Sixty-four bytes of value 1 serve as a second key: the list is checked for form, not for
  // whether a key was ever generated.
  const std::string other = EncodeBase64(std::string(64, '\x01'));
  struct Case {
    std::string text;
    size_t keys;  // 0: refused
  };
  // Spaces around a key are ignored, but one bad part refuses the whole list. A trailing separator
  // leaves an empty part, and dropping four Base64 characters takes three bytes off a key, which
  // still decodes but is too short.
  const Case cases[] = {{key, 1},          {key + ";" + other, 2}, {" " + key + " ; " + other + " ", 2},
                        {key + ";", 0},    {"", 0},                {key + ";" + key.substr(4), 0},
                        {"not base64", 0}};
  for (const Case& c : cases) {
    const std::optional<std::vector<std::string>> keys = ParsePublicKeyList(c.text);
    // A refused list is counted as 0, so a list that came back empty would look the same here.
    EXPECT_EQ(keys ? keys->size() : 0u, c.keys) << c.text;
  }
}

}  // namespace
}  // namespace orv::manifest

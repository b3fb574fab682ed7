// The rules of a release's expiry and of the updater's own release, and the
// times they are written in.
#include <gtest/gtest.h>

#include "base/utc_time.h"
#include "manifest/release.h"
#include "support/signed_release.h"

namespace orv::manifest {
namespace {

using test::ReleaseFile;
using test::SignedManifestWith;
using test::TestTrust;

// The client's one file, shared by the tests below. The updater test counts on there being exactly
// one, so a second entry here would break its check of Files().size().
const std::vector<ReleaseFile> kFiles = {{"a.dll", "", "2.0", "files/a.dll", "new a"}};

// Each accepted text is also formatted back and must come out identical, so every accepted time
// has one spelling. Rejected texts are only read, as they have no seconds to format.
TEST(UtcTime, ReadsOnlyTheOneFormAndWritesItBack) {
  struct Case {
    const wchar_t* text;
    std::optional<std::int64_t> seconds;
  };
  // The accepted rows cover the ends of the range, zero seconds and the last second of a
  // four-digit year, and a leap day in a century year divisible by 400. That row is 951782400 for
  // the day's midnight plus 45296 for 12:34:56. The rejected rows each break one thing: the
  // calendar, a field's range, the separator, the zone, the lower bound or the digits.
  const Case cases[] = {
      {L"1970-01-01T00:00:00Z", 0},
      {L"2000-02-29T12:34:56Z", 951827696},
      {L"2026-12-16T23:59:59Z", 1797465599},
      {L"9999-12-31T23:59:59Z", 253402300799},
      {L"2001-02-29T00:00:00Z", std::nullopt},  // not a leap year
      {L"1900-02-29T00:00:00Z", std::nullopt},
      {L"2026-13-01T00:00:00Z", std::nullopt},
      {L"2026-12-16T24:00:00Z", std::nullopt},
      {L"2026-12-16T23:60:00Z", std::nullopt},
      {L"2026-12-16 23:00:00Z", std::nullopt},
      {L"2026-12-16T23:00:00", std::nullopt},
      {L"2026-12-16T23:00:00+08:00", std::nullopt},
      {L"1969-12-31T23:59:59Z", std::nullopt},
      {L"+026-12-16T23:00:00Z", std::nullopt},
      {L"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadUtcTime(c.text), c.seconds) << std::wstring(c.text).size();
    if (c.seconds) {
      EXPECT_EQ(FormatUtcTime(*c.seconds), c.text);
    }
  }
  // The step is 34,300,403 seconds, or 397 days less 397 seconds. Each sample so falls about a
  // month later in the year and 6 min 37 s earlier in the day than the one before, and some 7,400
  // samples reach across leap years, month ends and times of day without testing every second.
  for (std::int64_t t = 0; t < 253402300799; t += 86399 * 397) ASSERT_EQ(ReadUtcTime(FormatUtcTime(t)), t) << t;
}

// Builds the element that the tests pass to SignedManifestWith among the root elements. Copying
// wide characters one by one into a narrow string loses nothing here, because the time form holds
// only ASCII.
std::string ExpiresAt(std::int64_t at) {
  const std::wstring text = FormatUtcTime(at);
  return "<expires>" + std::string(text.begin(), text.end()) + "</expires>";
}

TEST(ReleaseExpiry, IsBelievedUntilAnHourPastItAndCannotBeDroppedOnceInstalled) {
  constexpr std::int64_t kNow = 1797465599;
  ReleaseTrust trust = TestTrust();
  // A fixed clock makes the verdicts independent of the day the test runs on. It is set before the
  // records are read, and all expiries below are offsets from it.
  trust.clock = [] { return kNow; };
  // Both records have sequence 3 and the offers below have 4, so the sequence is never the ground
  // for a refusal. The two differ only in whether they carry an expiry.
  const std::string installedWith = SignedManifestWith("1.0", 3, {}, ExpiresAt(kNow + 86400));
  const std::string installedWithout = SignedManifestWith("1.0", 3, {}, "");
  const std::optional<InstalledRelease> with = ReadInstalledRelease(installedWith, trust);
  const std::optional<InstalledRelease> without = ReadInstalledRelease(installedWithout, trust);
  ASSERT_TRUE(with && with->carriesExpiry);
  ASSERT_TRUE(without && !without->carriesExpiry);
  struct Case {
    const char* what;
    std::string rootElements;
    std::optional<InstalledRelease> installed;
    bool believed;
  };
  // The allowance is 3600 seconds and includes its last one: an expiry of kNow - 3600 is still
  // believed, kNow - 3601 is not. An expiry that is present but unreadable or empty is refused
  // instead of counting as absent, even with no record installed.
  const Case cases[] = {
      {"a month ahead", ExpiresAt(kNow + 30 * 86400), std::nullopt, true},
      {"59 minutes past", ExpiresAt(kNow - 59 * 60), std::nullopt, true},
      {"exactly the allowance past", ExpiresAt(kNow - 3600), std::nullopt, true},
      {"a second beyond the allowance", ExpiresAt(kNow - 3601), std::nullopt, false},
      {"not a time", "<expires>next month</expires>", std::nullopt, false},
      {"empty", "<expires/>", std::nullopt, false},
      {"none, over a record without", "", without, true},
      {"none, over a record with", "", with, false},
      {"one, over a record with", ExpiresAt(kNow + 600), with, true},
  };
  for (const Case& c : cases) {
    const std::string manifest = SignedManifestWith("2.0", 4, kFiles, c.rootElements);
    const ReleaseReading reading = ReadRelease(manifest, trust, c.installed);
    EXPECT_EQ(reading.release.has_value(), c.believed) << c.what;
  }

  // A release read before its expiry is judged again by the time it is used.
  ReleaseReading reading = ReadRelease(SignedManifestWith("2.0", 4, kFiles, ExpiresAt(kNow)), trust, std::nullopt);
  ASSERT_TRUE(reading.release);
  EXPECT_EQ(reading.release->ExpiresAt(), std::optional<std::int64_t>(kNow));
  // An empty text means the release still stands; otherwise the text is the reason for refusing
  // it.
  EXPECT_EQ(RecheckRelease(*reading.release, trust, std::nullopt), L"");
  // Only the clock moves. The release expires at kNow, so 3601 seconds later it is one second
  // beyond the allowance, and the same object that passed just above is now refused.
  trust.clock = [] { return kNow + 3601; };
  EXPECT_NE(RecheckRelease(*reading.release, trust, std::nullopt).find(L"expired at"), std::wstring::npos);
}

// The publisher renews an expiry by signing the installed release again with
// a later one: that is the installed release, not another of its sequence.
TEST(ReleaseExpiry, TheSameReleaseSignedAgainWithALaterExpiryIsTheInstalledOne) {
  constexpr std::int64_t kNow = 1797465599;
  ReleaseTrust trust = TestTrust();
  trust.clock = [] { return kNow; };
  // The same file name with another version, address and content, so a release listing it differs
  // from kFiles in more than its expiry.
  const std::vector<ReleaseFile> otherFiles = {{"a.dll", "", "2.1", "files/a.dll", "other a"}};
  const std::string week = ExpiresAt(kNow + 7 * 86400);
  const std::string month = ExpiresAt(kNow + 30 * 86400);
  const std::string withWeek = SignedManifestWith("1.0", 5, kFiles, week);
  const std::string without = SignedManifestWith("1.0", 5, kFiles, "");
  struct Case {
    const char* what;
    std::string record;
    std::string offered;
    bool believed;
    bool renews;  // its bytes become the record
  };
  // All offers but the last share the record's sequence 5, where only the expiry may differ. It
  // may move either way, or appear for the first time, but not vanish or occur twice. Identical
  // bytes are believed yet renew nothing, as the record already holds them. Sequence 6 is a
  // release of its own, so it is believed without being a renewal.
  const Case cases[] = {
      {"a later expiry", withWeek, SignedManifestWith("1.0", 5, kFiles, month), true, true},
      {"an earlier expiry", SignedManifestWith("1.0", 5, kFiles, month), withWeek, true, true},
      {"the very same bytes", withWeek, withWeek, true, false},
      {"a first expiry over a record without", without, SignedManifestWith("1.0", 5, kFiles, month), true, true},
      {"the expiry dropped", withWeek, without, false, false},
      {"a later expiry and other files", withWeek, SignedManifestWith("1.0", 5, otherFiles, month), false, false},
      {"a later expiry and another main version", withWeek, SignedManifestWith("1.1", 5, kFiles, month), false,
       false},
      {"a later expiry and another element", withWeek, SignedManifestWith("1.0", 5, kFiles, month + "<note>x</note>"),
       false, false},
      {"a later expiry twice", withWeek, SignedManifestWith("1.0", 5, kFiles, month + month), false, false},
      {"a later expiry and a later sequence", withWeek, SignedManifestWith("1.0", 6, kFiles, month), true, false},
  };
  for (const Case& c : cases) {
    const std::optional<InstalledRelease> installed = ReadInstalledRelease(c.record, trust);
    ASSERT_TRUE(installed) << c.what;
    const ReleaseReading reading = ReadRelease(c.offered, trust, installed);
    EXPECT_EQ(reading.release.has_value(), c.believed)
        << c.what << ": " << std::string(reading.refusal.begin(), reading.refusal.end());
    if (reading.release) {
      EXPECT_EQ(RenewsInstalled(*reading.release, installed), c.renews) << c.what;
    }
    // Judged again, as the job judges the start-up check's release.
    if (const ReleaseReading fresh = ReadRelease(c.offered, trust, std::nullopt); fresh.release) {
      // The offer was read without a record and meets it only here. The text must equal the
      // refusal of the direct reading, empty when believed, so it makes no difference whether the
      // record is known at reading or only later.
      EXPECT_EQ(RecheckRelease(*fresh.release, trust, installed), reading.refusal) << c.what;
    }
  }
}

// Size and digest both belong to the one-byte content "x", so the entries are well formed and the
// cases differ by name and folder alone. Both go into the XML unescaped and must not contain
// markup characters.
std::string UpdaterFileXml(const std::string& name, const std::string& dir, const std::string& extra = "") {
  return "<file><filename>" + name + "</filename><dir>" + dir +
         "</dir><downaddress>u/x</downaddress><size>1</size><sha256>" + test::Sha256Hex("x") + "</sha256>" + extra +
         "</file>";
}

TEST(UpdaterRelease, NamesTheUpdatersOwnFilesOnlyAndPutsTheExecutableLast) {
  const std::string exe = UpdaterFileXml("Orv_Update.exe", "");
  const std::string english = UpdaterFileXml("english.ini", "language\\");
  struct Case {
    const char* what;
    std::string section;
    bool believed;
  };
  // The believed section lists the executable first, so finding it last afterwards proves a
  // reordering. The refused rows try names and folders outside the updater's own set, among them a
  // path that climbs back out of the language folder and an 8.3 alias. The doubled file differs
  // only in letter case, which shows that case is ignored when comparing names and folders.
  const Case cases[] = {
      {"executable and language file", "<updater><version>1.1</version>" + exe + english + "</updater>", true},
      {"no version", "<updater>" + exe + "</updater>", false},
      {"no file", "<updater><version>1.1</version></updater>", false},
      {"the client's executable", "<updater><version>1.1</version>" + UpdaterFileXml("Orv.exe", "..\\") + "</updater>",
       false},
      {"another file of the updater's folder",
       "<updater><version>1.1</version>" + UpdaterFileXml("winhttp.dll", "") + "</updater>", false},
      {"a folder below the language folder",
       "<updater><version>1.1</version>" + UpdaterFileXml("x.ini", "language\\..\\") + "</updater>", false},
      {"an alias name", "<updater><version>1.1</version>" + UpdaterFileXml("ENGLIS~1.INI", "language\\") + "</updater>",
       false},
      {"the executable in the language folder",
       "<updater><version>1.1</version>" + UpdaterFileXml("Orv_Update.exe", "x\\") + "</updater>", false},
      {"a file twice", "<updater><version>1.1</version>" + english + UpdaterFileXml("ENGLISH.ini", "Language\\") +
                           "</updater>", false},
      {"no digest", "<updater><version>1.1</version><file><filename>Orv_Update.exe</filename><dir/>"
                    "<downaddress>u</downaddress><size>1</size></file></updater>", false},
  };
  for (const Case& c : cases) {
    const ReleaseReading reading = ReadRelease(SignedManifestWith("2.0", 4, kFiles, c.section), TestTrust(), std::nullopt);
    EXPECT_EQ(reading.release.has_value(), c.believed) << c.what;
    if (!reading.release) continue;
    ASSERT_TRUE(reading.release->Updater()) << c.what;
    const UpdaterRelease& updater = *reading.release->Updater();
    EXPECT_EQ(updater.version, L"1.1");
    // These checks describe the single believed case and its two files. Another believed row with
    // different files would need its own expectations.
    ASSERT_EQ(updater.files.size(), 2u);
    EXPECT_EQ(updater.files[0].fileName, L"english.ini");
    EXPECT_EQ(updater.files[1].fileName, L"Orv_Update.exe") << "the executable goes last";
    EXPECT_EQ(reading.release->Files().size(), 1u) << "the section adds nothing to the client's files";
  }

  // The section is signed: a changed version after signing is not believed.
  std::string signedText = SignedManifestWith("2.0", 4, kFiles, "<updater><version>1.1</version>" + exe + "</updater>");
  // The number 22 is the length of the replaced element, 9 + 3 + 10 characters, and the new text
  // is just as long. Only the version digit changes while the signature stays as made, so the
  // refusal comes from the signature and not from a damaged structure.
  signedText.replace(signedText.find("<version>1.1</version>"), 22, "<version>1.2</version>");
  EXPECT_FALSE(ReadRelease(signedText, TestTrust(), std::nullopt).release);
}

}  // namespace
}  // namespace orv::manifest

/*
 * Tests the Version.xml record that tells which version of each file an installation holds:
 * looking files up, reading damaged records and replacing the record with a new manifest. The
 * fixture builds an installation folder on disk, and the tests write a record there, call the
 * functions with the updater's folder and compare the answers or the folder's contents. Lookups
 * run through two routes that must agree, a fresh read per call and a snapshot loaded once. An
 * empty version means that the record names none for that file, while nullopt means that the
 * record could not be read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "manifest/local_version_record.h"
#include "support/temp_folder.h"
#include "win/unicode.h"

namespace orv::manifest {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// An installation folder with a Chinese name, the updater's folder inside it.
class LocalVersionRecordTest : public ::testing::Test {
 protected:
  LocalVersionRecordTest() { test::CreateFolders(appDir_); }

  const std::wstring& AppDir() const { return appDir_; }
  // The record lies in the installation folder, one level above the AppDir that the tested
  // functions receive.
  std::wstring RecordPath() const { return installDir_ + L"Version.xml"; }
  // ASSERT_TRUE returns from this helper only, so after a failed write the calling test still runs
  // on, already marked as failed.
  void WriteRecord(std::string_view bytes) const { ASSERT_TRUE(WriteFileBytes(RecordPath(), bytes)); }

  // Comparing the whole listing exposes a leftover file under any name. It is sorted because
  // directory_iterator promises no order.
  std::vector<std::wstring> InstallFolderNames() const {
    std::vector<std::wstring> names;
    for (const auto& item : std::filesystem::directory_iterator(installDir_)) {
      names.push_back(item.path().filename().wstring());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Code page 936 matches the gb2312 declaration in kRecord, so the names come back right only if
  // the parser honours that declaration.
  static std::string Gbk(std::wstring_view text) { return win::EncodeCodePage(936, text).value(); }

 private:
  // Members are initialised in the order of declaration and each path is built from the one
  // before, so these three must keep their order. The temporary folder is also destroyed last.
  test::TempFolder temp_;
  std::wstring installDir_ = temp_ / L"\u6C83\u67EF\u5BA2\u6237\u7AEF\\";
  std::wstring appDir_ = installDir_ + L"Orv_Update\\";
};

const wchar_t kRecord[] =
    L"<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n"
    L"<RootNode>\r\n"
    L"  <mainversion>\r\n 2.1\t</mainversion>\r\n"
    L"  <Struct>\r\n"
    L"    <File><filename>a.dll</filename><version>1.0</version><dir></dir></File>\r\n"
    L"    <File><filename>b.dll</filename><version>2.0</version><dir>Sub\\</dir></File>\r\n"
    L"    <File><filename>c.dll</filename><version>3.0-first</version><dir>x\\</dir></File>\r\n"
    L"    <File><filename>C.DLL</filename><version>3.0-second</version><dir>X\\</dir></File>\r\n"
    L"    <File><filename>d.dll</filename><version><b>4</b></version><dir/></File>\r\n"
    L"    <File><filename>d.dll</filename><version>4.0-later</version><dir/></File>\r\n"
    L"    <File><dir>sub\\</dir><filename>e.dll</filename><version>5.0-sub</version></File>\r\n"
    L"    <File><version> 5.0 </version><filename> e.dll </filename></File>\r\n"
    L"    <File><filename>f.dll</filename><dir/></File>\r\n"
    L"    <File><filename>f.dll</filename><dir/><version>not-the-first</version></File>\r\n"
    L"    <!-- a comment is an entry without elements -->\r\n"
    L"    <File><filename>\u6C83\u67EF.dll</filename><dir>\u63D2\u4EF6\\</dir><version><![CDATA[6.0]]></version></File>\r\n"
    L"    <File><filename>g.dll</filename><plugname><b/></plugname><version>7.0</version></File>\r\n"
    L"  </Struct>\r\n"
    L"</RootNode>\r\n";

TEST_F(LocalVersionRecordTest, LooksUpFilesByFoldedTrimmedNameAndFolder) {
  WriteRecord(Gbk(kRecord));
  struct Case {
    const wchar_t* fileName;
    const wchar_t* dir;
    const wchar_t* version;
  };
  const Case cases[] = {
      {L"A.DLL", L"", L"1.0"},
      {L"a.dll", L"sub\\", L""},
      {L"b.dll", L"sub\\", L"2.0"},
      {L" B.DLL\t", L" SUB\\ ", L"2.0"},
      {L"b.dll", L"sub", L""},  // the backslash is part of the folder
      {L"b.dll", L"", L""},
      {L"c.dll", L"X\\", L"3.0-first"},           // the first match wins
      {L"d.dll", L"", L"4.0-later"},              // the unreadable entry is skipped
      {L"e.dll", L"", L"5.0"},                    // no dir element: empty folder, after an entry with one
      {L"E.dll", L"SUB\\", L"5.0-sub"},
      {L"f.dll", L"", L""},                       // no version element: empty version, still the first match
      {L"\u6C83\u67EF.DLL", L"\u63D2\u4EF6\\", L"6.0"},
      {L"g.dll", L"", L"7.0"},                    // only filename, dir and version matter here
      {L"h.dll", L"", L""},
      {L"a.dl", L"", L""},
  };
  // Loaded once for all cases, while FindLocalFileVersion is given the folder again in each of
  // them.
  const LocalVersionRecord snapshot = LocalVersionRecord::Load(AppDir());
  for (const Case& c : cases) {
    EXPECT_EQ(FindLocalFileVersion(AppDir(), c.fileName, c.dir), std::optional<std::wstring>(c.version))
        << c.fileName << " in " << c.dir;
    EXPECT_EQ(snapshot.FindFileVersion(c.fileName, c.dir), std::optional<std::wstring>(c.version))
        << c.fileName << " in " << c.dir;
  }
  // The line break, space and tab around 2.1 in the record are trimmed away.
  EXPECT_EQ(ReadLocalMainVersion(AppDir()), L"2.1");
}

TEST_F(LocalVersionRecordTest, ALargeRecordFindsEveryFile) {
  // Thousands of places, in seven folders, so that lookups meet other places on their way.
  std::string record = "<RootNode><Struct>";
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    record += "<File><filename>f" + n + ".dll</filename><dir>d" + std::to_string(i % 7) + "\\</dir><version>v" + n +
              "</version></File>";
  }
  // This entry folds to the place of the very first one, f0.dll in d0\, and must not displace it.
  record += "<File><filename>F0.DLL</filename><dir>D0\\</dir><version>later</version></File></Struct></RootNode>";
  WriteRecord(record);
  const LocalVersionRecord snapshot = LocalVersionRecord::Load(AppDir());
  // Wrong answers are counted, so a broken lookup gives one failure instead of thousands.
  int wrong = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::wstring n = std::to_wstring(i);
    // The blank and the capital D here, like the capitals and the trailing blank in the file name,
    // are found only if both sides are trimmed and folded.
    const std::wstring dir = L" D" + std::to_wstring(i % 7) + L"\\";
    if (snapshot.FindFileVersion(L"F" + n + L".Dll ", dir) != std::optional<std::wstring>(L"v" + n)) ++wrong;
    if (snapshot.FindFileVersion(L"f" + n + L".dll", L"d" + std::to_wstring((i + 1) % 7) + L"\\") !=
        std::optional<std::wstring>(L"")) {
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(snapshot.FindFileVersion(L"f0.dll", L"d0\\"), std::optional<std::wstring>(L"v0")) << "the first entry wins";
  // One past the last file, in the folder it would have had: 3000 % 7 is 4.
  EXPECT_EQ(snapshot.FindFileVersion(L"f3000.dll", L"d4\\"), std::optional<std::wstring>(L""));
}

// No record at all is not an unreadable one: lookups answer with an empty version, not with
// nullopt.
TEST_F(LocalVersionRecordTest, MissingRecordGivesEmptyResults) {
  EXPECT_EQ(ReadLocalMainVersion(AppDir()), L"");
  EXPECT_EQ(FindLocalFileVersion(AppDir(), L"a.dll", L""), std::optional<std::wstring>(L""));
  EXPECT_EQ(LocalVersionRecord::Load(AppDir()).FindFileVersion(L"a.dll", L""), std::optional<std::wstring>(L""));
}

TEST_F(LocalVersionRecordTest, ReadsRecordsOfEveryShape) {
  struct Case {
    const char* what;
    std::string record;
    std::wstring mainVersion;
    std::optional<std::wstring> lookup;  // of a.dll in the installation folder
  };
  // A well-formed document without the expected elements is readable and merely lists nothing. An
  // empty file, broken XML and any DOCTYPE make the record unreadable, and then even a mainversion
  // that stands in the text is not reported. The UTF-16 text needs its length because of its zero
  // bytes: 2 for the mark and 22 for the 11 characters of <RootNode/>.
  const Case cases[] = {
      {"no Struct", "<RootNode><mainversion> 3.0 </mainversion></RootNode>", L"3.0", L""},
      {"no RootNode", "<Other><mainversion>3.0</mainversion><Struct><F><filename>a.dll</filename>"
                      "<version>1</version></F></Struct></Other>",
       L"", L""},
      {"RootNode after a comment", "<!--x--><RootNode><mainversion>3.0</mainversion></RootNode>", L"3.0", L""},
      {"no mainversion", "<RootNode><Struct><F><filename>a.dll</filename><version>1</version></F></Struct></RootNode>",
       L"", L"1"},
      {"unreadable mainversion", "<RootNode><mainversion><v>3</v></mainversion></RootNode>", L"", L""},
      {"CDATA mainversion", "<RootNode><mainversion><![CDATA[ 3.0 ]]></mainversion></RootNode>", L"3.0", L""},
      {"UTF-16 with a mark", std::string("\xFF\xFE<\0R\0o\0o\0t\0N\0o\0d\0e\0/\0>\0", 24), L"", L""},
      {"not well-formed", "<RootNode><mainversion>3.0</mainversion><Struct></RootNode>", L"", std::nullopt},
      {"empty file", "", L"", std::nullopt},
      {"DOCTYPE", "<!DOCTYPE RootNode><RootNode><mainversion>3.0</mainversion></RootNode>", L"", std::nullopt},
  };
  for (const Case& c : cases) {
    WriteRecord(c.record);
    EXPECT_EQ(ReadLocalMainVersion(AppDir()), c.mainVersion) << c.what;
    EXPECT_EQ(FindLocalFileVersion(AppDir(), L"a.dll", L""), c.lookup) << c.what;
    // The job's reading: a record that cannot be read lists no file, so every file is installed.
    const LocalVersionRecord record = LocalVersionRecord::Load(AppDir());
    // The snapshot keeps the difference in this flag, since its lookups return an empty version
    // for an unreadable record too.
    EXPECT_EQ(record.Unreadable(), !c.lookup.has_value()) << c.what;
    EXPECT_EQ(record.FindFileVersion(L"a.dll", L""), c.lookup.value_or(L"")) << c.what;
  }
}

TEST_F(LocalVersionRecordTest, StoresTheManifestAndReadsItBack) {
  WriteRecord("<RootNode><mainversion>old");  // a broken record is simply replaced
  const std::string manifest = Gbk(kRecord);
  StoreLocalVersionRecord(AppDir(), manifest);

  // The record must hold the manifest byte for byte, still in GBK and not encoded anew.
  EXPECT_EQ(ReadFileBytes(RecordPath()), manifest);
  EXPECT_EQ(ReadLocalMainVersion(AppDir()), L"2.1");
  EXPECT_EQ(FindLocalFileVersion(AppDir(), L"\u6C83\u67EF.dll", L"\u63D2\u4EF6\\"), std::optional<std::wstring>(L"6.0"));
  EXPECT_EQ(FindLocalFileVersion(AppDir(), L"c.dll", L"x\\"), std::optional<std::wstring>(L"3.0-first"));
  EXPECT_EQ(InstallFolderNames(), (std::vector<std::wstring>{L"Orv_Update", L"Version.xml"}));  // no temporary left

  // The first store replaced a broken record; this one replaces a good one, and nothing of the
  // longer old text may remain.
  const std::string next = "<RootNode><mainversion>2.2</mainversion></RootNode>";
  StoreLocalVersionRecord(AppDir(), next);
  EXPECT_EQ(ReadFileBytes(RecordPath()), next);
  EXPECT_EQ(ReadLocalMainVersion(AppDir()), L"2.2");
}

TEST_F(LocalVersionRecordTest, StoringAnUnparsableTextLeavesTheRecordUntouched) {
  const std::string old = Gbk(kRecord);
  WriteRecord(old);
  // Each text fails to parse for its own reason: no content, no markup, elements left open, an
  // unknown encoding name, and a second top-level element after the first.
  const std::string texts[] = {
      "",
      "not xml",
      Gbk(kRecord).substr(0, 200),  // cut off in transfer
      "<?xml version=\"1.0\" encoding=\"klingon\"?><RootNode/>",
      "<html><body>502 Bad Gateway</body></html><p>",
  };
  for (const std::string& text : texts) {
    StoreLocalVersionRecord(AppDir(), text);
    EXPECT_EQ(ReadFileBytes(RecordPath()), old) << text;
  }
  // A refused text must not leave a temporary file either.
  EXPECT_EQ(InstallFolderNames(), (std::vector<std::wstring>{L"Orv_Update", L"Version.xml"}));
}

TEST_F(LocalVersionRecordTest, AFailedReplaceLeavesNoTemporaryBehind) {
  ASSERT_TRUE(test::CreateFolders(RecordPath()));  // a folder where the record belongs cannot be replaced
  // The text itself parses, so what fails here is putting it in place.
  StoreLocalVersionRecord(AppDir(), "<RootNode><mainversion>2.2</mainversion></RootNode>");
  EXPECT_TRUE(test::FolderExists(RecordPath()));
  EXPECT_EQ(InstallFolderNames(), (std::vector<std::wstring>{L"Orv_Update", L"Version.xml"}));
  // A folder in the record's place reads like a missing record, so the lookup below gives an empty
  // version and not nullopt.
  EXPECT_EQ(ReadLocalMainVersion(AppDir()), L"");
  EXPECT_EQ(FindLocalFileVersion(AppDir(), L"a.dll", L""), std::optional<std::wstring>(L""));
}

}  // namespace
}  // namespace orv::manifest

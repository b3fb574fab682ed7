// With administrator rights no file operation of an install follows a
// junction or a link below the installation folder: a release that reaches a
// file through one is refused before anything changes, and the folder it leads to is untouched.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "base/utf.h"
#include "job_fixture.h"
#include "support/folder_link.h"
#include "support/temp_folder.h"
#include "win/reparse_check.h"

namespace orv::test {
namespace {

// The root handed to win::RefuseReparsePointsBelow is held outside the fixture and would outlast a
// test, so the teardown here matters as much as the set-up.
class ReparsePointTest : public JobTest {
 protected:
  // The root is cleared before anything else. Of the two removals one fits the kind of link that
  // was made and the other simply fails. RemoveDirectoryW takes away a junction or folder link
  // itself, not the folder it leads to, so elsewhere keeps its contents.
  void TearDown() override {
    win::RefuseReparsePointsBelow(L"");
    ::RemoveDirectoryW((tree.Root() + L"plugins").c_str());
    ::DeleteFileW((tree.Root() + L"plugins").c_str());
    JobTest::TearDown();
  }
  TempFolder elsewhere;
};

// a.dll lies in a plain folder and p.dll behind the link. That a.dll keeps its old bytes is what
// shows the refusal to cover the release, not just the one file.
TEST_F(ReparsePointTest, ALinkInsideTheInstallationRefusesTheInstallAndLeavesWhereItLeadsAlone) {
  ASSERT_TRUE(WriteFileBytes(Installed(L"a.dll"), "old a"));
  ASSERT_TRUE(WriteFileBytes(elsewhere.Path() + L"p.dll", "not the client's"));
  if (!MakeFolderLink(tree.Root() + L"plugins", elsewhere.Path())) {
    GTEST_SKIP() << "neither a junction nor a link the system shows as a reparse point can be made here";
  }
  // Reading through the link proves that it works; with a dead link the later checks would hold
  // without testing anything.
  ASSERT_EQ(ReadFileBytes(Installed(L"plugins\\p.dll")), "not the client's") << "the link leads elsewhere";
  const std::string before = ReadFileBytes(tree.Root() + L"Version.xml");
  PublishManifest(SignedManifest("2.0", 1, {{"a.dll", "", "2.0", "files/a.dll", "new a"},
                                            {"p.dll", "plugins\\", "2.0", "files/p.dll", "new p"}}));
  Publish(L"files\\a.dll", "new a");
  Publish(L"files\\p.dll", "new p");

  win::RefuseReparsePointsBelow(tree.Root());
  answers = {false};
  RunJob("", true);
  EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "old a") << "refused as a whole";
  EXPECT_EQ(ReadFileBytes(elsewhere.Path() + L"p.dll"), "not the client's");
  EXPECT_EQ(ReadFileBytes(tree.Root() + L"Version.xml"), before) << "no record of a release not installed";
  EXPECT_FALSE(FileExists(tree.AppDir() + L"Orv_Update.journal"));
  WIN32_FIND_DATAW found{};
  const win::FindHandle search(::FindFirstFileW((elsewhere.Path() + L"*").c_str(), &found));
  int entries = 0;
  // FindFirstFileW has already filled in the first entry, hence the do loop; found means nothing
  // if the search failed.
  if (search) {
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") ++entries;
    } while (::FindNextFileW(search.Get(), &found));
  }
  // The one entry is p.dll itself, since \".\" and \"..\" are not counted; a staged or set-aside
  // copy would make it two.
  EXPECT_EQ(entries, 1) << "nothing was made or kept aside where the link leads";
  const std::string log = ReadFileBytes(tree.AppDir() + L"Orv_Update.log");
  EXPECT_NE(log.find("plugins is a junction or a link"), std::string::npos) << log;
  const std::vector<std::wstring> lines = Log();
  // The status line names the file behind the link, not a.dll, which comes first in the release.
  EXPECT_NE(std::find(lines.begin(), lines.end(), L"p.dll更新失败！"), lines.end());
}

// An empty answer means nothing stands in the way; otherwise the text gives the reason.
TEST(ReparseCheck, JudgesTheFoldersBelowTheRootOnly) {
  TempFolder root;
  TempFolder elsewhere;
  ASSERT_TRUE(::CreateDirectoryW((root.Path() + L"plain").c_str(), nullptr));
  EXPECT_EQ(win::ReparsePointOnTheWay(root.Path() + L"plain\\x.dll"), L"") << "no root set: nothing is judged";
  win::RefuseReparsePointsBelow(root.Path());
  EXPECT_EQ(win::ReparsePointOnTheWay(root.Path() + L"plain\\x.dll"), L"");
  EXPECT_EQ(win::ReparsePointOnTheWay(root.Path() + L"new\\deeper\\x.dll"), L"") << "folders yet to be made";
  EXPECT_NE(win::ReparsePointOnTheWay(elsewhere.Path() + L"x.dll"), L"") << "outside the root";
  // The path begins with the root's text, but the first \"..\" undoes plain and the second climbs
  // out of the root, so comparing prefixes alone would let it pass.
  EXPECT_NE(win::ReparsePointOnTheWay(root.Path() + L"plain\\..\\..\\x.dll"), L"");
  if (MakeFolderLink(root.Path() + L"link", elsewhere.Path())) {
    EXPECT_NE(win::ReparsePointOnTheWay(root.Path() + L"link\\x.dll").find(L"is a junction or a link"),
              std::wstring::npos);
    // The link is two folders above the file's own, and a and b do not exist behind it: each
    // folder on the way counts, not just the last.
    EXPECT_NE(win::ReparsePointOnTheWay(root.Path() + L"link\\a\\b\\x.dll"), L"");
    ::RemoveDirectoryW((root.Path() + L"link").c_str());
    ::DeleteFileW((root.Path() + L"link").c_str());
  }
  // No fixture cleans up after this test. A failed EXPECT does not leave the function, so this
  // line is still reached.
  win::RefuseReparsePointsBelow(L"");
}

}  // namespace
}  // namespace orv::test

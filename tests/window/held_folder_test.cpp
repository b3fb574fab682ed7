// Held folders: what is made, renamed and removed through them stays in the
// very folder that was held, even once its name leads elsewhere.
#include "win/held_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/folder_link.h"
#include "win/held_tree.h"
#include "support/temp_folder.h"

namespace orv::test {
namespace {

// Runs one held root and its child through making, renaming, asking for attributes and removing;
// later steps build on the files and folders the earlier ones left.
TEST(HeldFolder, MakesRenamesAndRemovesThroughTheHandles) {
  TempFolder root;
  ASSERT_TRUE(WriteFileBytes(root / L"a.dll", "old a"));
  ASSERT_TRUE(WriteFileBytes(root / L"b.dll", "b"));
  win::HeldFolder held;
  std::wstring error;
  ASSERT_TRUE(held.Open(root.Path(), error)) << error;

  win::HeldFolder sub;
  bool made = false;
  ASSERT_TRUE(held.MakeChild(L"sub", sub, made, error)) << error;
  EXPECT_TRUE(made);
  EXPECT_EQ(error, L"") << "nothing went wrong";
  EXPECT_EQ(sub.Path(), held.Path() + L"\\sub");
  // Let go so that the next MakeChild meets a folder that already exists. From then on `sub`
  // counts as found, not made, and the RemoveIfEmpty checks below depend on that.
  sub.Close();
  ASSERT_TRUE(held.MakeChild(L"sub", sub, made, error)) << error;
  EXPECT_FALSE(made) << "a folder that is there is held, not made";

  // Across folders, with and without replacing.
  ASSERT_TRUE(held.Rename(L"a.dll", sub, L"a.dll", false, error)) << error;
  EXPECT_EQ(ReadFileBytes(root / L"sub\\a.dll"), "old a");
  EXPECT_FALSE(FileExists(root / L"a.dll"));
  ASSERT_TRUE(WriteFileBytes(root / L"a.dll", "new a"));
  // The target from the first rename is still there, so this must fail and leave both files as
  // they were; the same call with replacing allowed then succeeds on the untouched source.
  EXPECT_FALSE(held.Rename(L"a.dll", sub, L"a.dll", false, error)) << "nothing is replaced unasked";
  EXPECT_EQ(ReadFileBytes(root / L"sub\\a.dll"), "old a");
  ASSERT_TRUE(held.Rename(L"a.dll", sub, L"a.dll", true, error)) << error;
  EXPECT_EQ(ReadFileBytes(root / L"sub\\a.dll"), "new a");

  DWORD attributes = 0;
  DWORD code = 0;
  ASSERT_TRUE(sub.AttributesOf(L"a.dll", attributes, code));
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  ASSERT_TRUE(held.AttributesOf(L"sub", attributes, code));
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // On failure the system's error number comes back in `code`, so a missing name can be told from
  // other errors.
  EXPECT_FALSE(held.AttributesOf(L"missing.dll", attributes, code));
  EXPECT_EQ(code, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  EXPECT_FALSE(sub.RemoveIfEmpty() && FolderExists(root / L"sub")) << "a folder with a file stays";
  ASSERT_TRUE(FolderExists(root / L"sub"));
  ASSERT_TRUE(held.MakeChild(L"sub", sub, made, error)) << error;
  ASSERT_TRUE(sub.RemoveFile(L"a.dll", error)) << error;
  EXPECT_FALSE(FileExists(root / L"sub\\a.dll"));
  // The folder is empty by now, yet it stays, because MakeChild found it there. The folder `fresh`
  // below is empty too and goes, because MakeChild made it.
  EXPECT_FALSE(sub.RemoveIfEmpty()) << "only a folder this run made goes";
  EXPECT_TRUE(FolderExists(root / L"sub"));

  win::HeldFolder fresh;
  ASSERT_TRUE(held.MakeChild(L"fresh", fresh, made, error)) << error;
  EXPECT_TRUE(fresh.RemoveIfEmpty());
  EXPECT_FALSE(FolderExists(root / L"fresh"));
}

TEST(HeldFolder, RefusesNamesThatAreNotOnePlainPart) {
  TempFolder root;
  ASSERT_TRUE(CreateFolders(root / L"sub"));
  win::HeldFolder held;
  std::wstring error;
  ASSERT_TRUE(held.Open(root.Path(), error)) << error;
  win::HeldFolder child;
  bool made = false;
  // The names would lead to the parent, to the folder itself, through several parts, to a device
  // or to a stream of a file. OpenChild, MakeChild, RemoveFile and the new name of Rename all have
  // to refuse them.
  for (const wchar_t* name : {L"..", L".", L"sub\\..\\..", L"a/b", L"", L"nul", L"x:stream"}) {
    EXPECT_FALSE(held.OpenChild(name, child, error)) << name;
    EXPECT_FALSE(held.MakeChild(name, child, made, error)) << name;
    EXPECT_FALSE(held.RemoveFile(name, error)) << name;
    // The source exists, so the refusal can come from the new name alone.
    EXPECT_FALSE(held.Rename(L"sub", held, name, false, error)) << name;
  }
  EXPECT_TRUE(FolderExists(root / L"sub"));
}

TEST(HeldFolder, AHeldFolderCannotBeRenamedOrRemovedByName) {
  TempFolder root;
  ASSERT_TRUE(CreateFolders(root / L"sub"));
  win::HeldFolder held;
  win::HeldFolder sub;
  std::wstring error;
  ASSERT_TRUE(held.Open(root.Path(), error)) << error;
  ASSERT_TRUE(held.OpenChild(L"sub", sub, error)) << error;
  EXPECT_FALSE(::MoveFileExW((root / L"sub").c_str(), (root / L"other").c_str(), 0));
  // Windows may accept the removal and carry it out when the last handle closes, so a success
  // counts against the hold only if the folder is really gone.
  EXPECT_FALSE(::RemoveDirectoryW((root / L"sub").c_str()) && !FolderExists(root / L"sub"));
  EXPECT_TRUE(FolderExists(root / L"sub"));
  sub.Close();
  EXPECT_TRUE(::MoveFileExW((root / L"sub").c_str(), (root / L"other").c_str(), 0)) << "let go, it may move";
}

TEST(HeldFolder, RefusesALinkAsTheFolderOrAsAChild) {
  TempFolder root;
  TempFolder elsewhere;
  ASSERT_TRUE(WriteFileBytes(elsewhere / L"p.dll", "not the client's"));
  // Making a link can be impossible for this account or file system; the test then has nothing to
  // check.
  if (!MakeFolderLink(root / L"link", elsewhere.Path())) GTEST_SKIP() << "no link can be made here";
  win::HeldFolder held;
  win::HeldFolder child;
  std::wstring error;
  ASSERT_TRUE(held.Open(root.Path(), error)) << error;
  EXPECT_FALSE(held.OpenChild(L"link", child, error));
  EXPECT_NE(error.find(L"link"), std::wstring::npos) << error;
  bool made = true;
  EXPECT_FALSE(held.MakeChild(L"link", child, made, error));
  // A refused open must not leave the child holding the link.
  EXPECT_FALSE(child.IsHeld());
  win::HeldFolder asRoot;
  // The root is checked like a child: a link is refused even when it is the folder asked for.
  EXPECT_FALSE(asRoot.Open(root / L"link", error));
  EXPECT_NE(error.find(L"is a junction or a link"), std::wstring::npos) << error;
  // Renaming or removing the link acts on the link or is refused; it never reaches where it leads.
  held.Rename(L"link", held, L"moved", false, error);
  // Either name may be the right one, depending on whether the rename went through, so both are
  // tried and the results are not checked. What counts is that the file behind the link survives.
  held.RemoveFile(L"moved", error);
  held.RemoveFile(L"link", error);
  EXPECT_EQ(ReadFileBytes(elsewhere / L"p.dll"), "not the client's");
}

// Under Wine a Unix process can swap a held folder for a link (no Windows
// handle refuses it): what is done through the handle afterwards happens in
// the folder that was held or is refused, and never reaches where the link leads.
TEST(HeldFolder, AFolderSwappedForALinkWhileHeldNeverLeadsTheOperationsOutside) {
  TempFolder root;
  TempFolder elsewhere;
  ASSERT_TRUE(WriteFileBytes(root / L"sub\\s0.dat", "old 0"));
  ASSERT_TRUE(WriteFileBytes(root / L"sub\\s1.dat", "old 1"));
  ASSERT_TRUE(WriteFileBytes(elsewhere / L"s1.dat", "not the client's"));
  win::HeldFolder held;
  win::HeldFolder sub;
  std::wstring error;
  ASSERT_TRUE(held.Open(root.Path(), error)) << error;
  ASSERT_TRUE(held.OpenChild(L"sub", sub, error)) << error;
  // Done before the swap, so that the end of the test can find s0.aside in the folder that was
  // held.
  ASSERT_TRUE(sub.Rename(L"s0.dat", sub, L"s0.aside", false, error)) << error;
  // Afterwards the held folder is called `real`, and `sub` is a link to `elsewhere`.
  if (!SwapFolderForLink(root / L"sub", root / L"real", elsewhere.Path())) {
    GTEST_SKIP() << "the folder cannot be swapped from outside Windows here";
  }
  ASSERT_EQ(ReadFileBytes(root / L"sub\\s1.dat"), "not the client's") << "the name leads elsewhere now";
  // Both outcomes are allowed. If the rename works, s1.dat must be gone from `real`; if it is
  // refused, it must still hold "old 1". In neither case may the s1.dat in `elsewhere` change.
  if (sub.Rename(L"s1.dat", sub, L"s1.aside", false, error)) {
    EXPECT_TRUE(sub.RemoveFile(L"s1.aside", error)) << error;
    EXPECT_FALSE(FileExists(root / L"real\\s1.dat")) << "done inside the held folder";
  } else {
    EXPECT_EQ(ReadFileBytes(root / L"real\\s1.dat"), "old 1") << "refused, nothing changed";
  }
  EXPECT_EQ(ReadFileBytes(elsewhere / L"s1.dat"), "not the client's");
  EXPECT_FALSE(FileExists(elsewhere / L"s1.aside"));
  EXPECT_EQ(ReadFileBytes(root / L"real\\s0.aside"), "old 0");
  win::HeldFolder again;
  // The old handle still means the old folder, but opening by name looks at what is there now and
  // finds the link.
  EXPECT_FALSE(held.OpenChild(L"sub", again, error)) << "held again by its name, the link is refused";
  EXPECT_NE(error.find(L"sub is a junction or a link"), std::wstring::npos) << error;
}

}  // namespace
}  // namespace orv::test

namespace orv::test {
namespace {

TEST(HeldTree, HoldsWhatIsThereAndMakesWhatIsNot) {
  TempFolder root;
  ASSERT_TRUE(CreateFolders(root / L"sub\\deep"));
  win::HeldTree tree;
  std::wstring error;
  ASSERT_TRUE(tree.HoldRoot(root.Path(), error)) << error;
  EXPECT_NE(tree.Hold(root / L"sub\\deep", error), nullptr) << error;
  // Hold never makes a folder. A null result has two meanings, and the error text separates them:
  // missing here, refused for the path outside the root below.
  EXPECT_EQ(tree.Hold(root / L"new\\deeper", error), nullptr);
  EXPECT_EQ(error, L"") << "missing, not refused";
  std::vector<std::shared_ptr<win::HeldFolder>> made;
  const auto deeper = tree.Make(root / L"new\\deeper", made, error);
  ASSERT_NE(deeper, nullptr) << error;
  // Both `new` and `new\deeper` were missing, so both are listed, the outer one first.
  EXPECT_EQ(made.size(), 2u);
  EXPECT_TRUE(FolderExists(root / L"new\\deeper"));
  // The same object comes back, not a second hold on the folder.
  EXPECT_EQ(tree.Hold(root / L"new\\deeper", error), deeper) << "held once";
  // Leads out of the root through its parent, so it is refused with a reason.
  EXPECT_EQ(tree.Hold(root.Path() + L"..\\x", error), nullptr);
  EXPECT_NE(error, L"");
  // Goes backwards because a folder that still has something in it stays: `deeper` has to be
  // removed before `new`.
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder) EXPECT_TRUE((*folder)->RemoveIfEmpty());
  EXPECT_FALSE(FolderExists(root / L"new"));
}

}  // namespace
}  // namespace orv::test

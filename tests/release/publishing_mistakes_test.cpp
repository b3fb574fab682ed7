// The mistakes that would cut installations off or publish a secret: the
// manifest command refuses them, or warns, before anything is written.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/utf.h"
#include "release_tool.h"
#include "remote/child_process.h"
#include "support/python_helpers.h"
#include "support/temp_folder.h"

namespace orv::test {
namespace {

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The options go last, after the arguments that all runs share, so each case adds just what it is
// about: --first or --previous and whatever follows from it. Nothing is checked here, because
// several callers expect the tool to refuse; they look at the exit code and the captured output
// themselves.
ToolRun WriteManifest(const std::wstring& root, const std::wstring& out, const std::vector<std::wstring>& options) {
  std::vector<std::wstring> arguments{L"manifest", L"--root", root, L"--main-version", L"2.1",
                                      L"--key", TestPrivateKeyPath(), L"--out", out};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return RunReleaseTool(arguments);
}

TEST(PublishingMistakes, AnExpiryIsCarriedForwardFromThePreviousRelease) {
  const TempFolder folder;
  // The separator at the end matters: files are placed by plain concatenation, and without it root
  // + L"a.txt" would name "releasea.txt" beside the folder.
  const std::wstring root = folder / L"release\\";
  ASSERT_TRUE(WriteFileBytes(root + L"a.txt", "a"));
  const std::wstring expiring = folder / L"expiring.xml";
  const std::wstring plain = folder / L"plain.xml";
  // Long expired: what counts is that installations holding it believe expiries.
  ASSERT_TRUE(WriteFileBytes(expiring, "<RootNode><mainversion>2.0</mainversion><sequence>41</sequence>"
                                       "<expires>2020-01-01T00:00:00Z</expires><Struct/></RootNode>"));
  ASSERT_TRUE(WriteFileBytes(plain, "<RootNode><mainversion>2.0</mainversion><sequence>41</sequence><Struct/></RootNode>"));
  struct Case {
    const char* what;
    std::vector<std::wstring> options;
    std::string refusal;  // part of the error; empty: written
    // Read only when `refusal` is empty; for a refused case there is no manifest to look into.
    bool expires = false;
  };
  const Case cases[] = {
      {"expiring, no --expires-in", {L"--previous", expiring},
       "expiring.xml carries an expiry, and installations that hold it refuse every later manifest without one: "
       "give --expires-in"},
      {"expiring, --expires-in", {L"--previous", expiring, L"--expires-in", L"30d"}, "", true},
      {"expiring, --no-expiry is no way out", {L"--previous", expiring, L"--no-expiry"}, "unknown option --no-expiry"},
      {"without expiry, none given", {L"--previous", plain}, "", false},
      {"without expiry, one given", {L"--previous", plain, L"--expires-in", L"12h"}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one output path, so the file of the case before is deleted first. Otherwise
    // the --no-expiry case, which must write nothing, would find the manifest of the accepted case
    // ahead of it and fail.
    const std::wstring out = folder / L"Version.xml";
    ::DeleteFileW(out.c_str());
    const ToolRun run = WriteManifest(root, out, c.options);
    if (!c.refusal.empty()) {
      EXPECT_EQ(run.exitCode, 2u);
      EXPECT_TRUE(Holds(run.err, c.refusal)) << run.err;
      EXPECT_FALSE(FileExists(out));
      continue;
    }
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    const std::string bytes = ReadFileBytes(out);
    // Both previous manifests carry sequence 41, so 42 shows that the number is counted on from
    // the file given with --previous.
    EXPECT_TRUE(Holds(bytes, "<sequence>42</sequence>")) << bytes;
    // Comparing the two truth values checks both directions: the element must be there when an
    // expiry was asked for and must be missing when none was. The next line holds the printed
    // report to the same answer.
    EXPECT_EQ(Holds(bytes, "<expires>"), c.expires) << bytes;
    EXPECT_EQ(Holds(run.out, ", expires "), c.expires) << run.out;
  }
}

TEST(PublishingMistakes, APrivateKeyUnderAnyNameAnywhereInTheFolderIsRefused) {
  const std::string key = ReadFileBytes(TestPrivateKeyPath());
  // The key's text up to its first line break. With no line break find_first_of gives npos, and
  // substr then takes the whole text.
  const std::string trimmed = key.substr(0, key.find_first_of("\r\n"));
  struct Case {
    std::wstring place;
    std::string bytes;
    bool refused;
  };
  // The same key appears as it is, with spaces and line breaks around it, and bare, under names
  // that say nothing of a key: the content decides. The last case lacks the first four characters
  // and so no longer counts as a key.
  const Case cases[] = {
      {L"notes.txt", key, true},
      {L"sub\\backup.bak", "  " + trimmed + "\n\n", true},
      {L"publisher", trimmed, true},
      // Left out of the manifest, but uploaded with the folder all the same.
      {L"Updater\\language\\keep.ini", key, true},
      {L"Version.xml", key, true},
      // The public half is meant to be known.
      {L"publisher.pub", ReadFileBytes(TestPublicKeyPath()), false},
      {L"almost.txt", trimmed.substr(4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(EncodeUtf8(c.place));
    // A new folder for each case, since a key left over from an earlier one would have the tool
    // refuse the cases that must pass.
    const TempFolder folder;
    const std::wstring root = folder / L"release\\";
    ASSERT_TRUE(WriteFileBytes(root + L"a.txt", "a"));
    ASSERT_TRUE(WriteFileBytes(root + c.place, c.bytes));
    // The manifest is written beside the release folder, not into it. So the case that plants a
    // key as the release's own Version.xml cannot be mistaken for output when FileExists(out) is
    // asked.
    const std::wstring out = folder / L"Version.xml";
    const ToolRun run = WriteManifest(root, out, {L"--first"});
    if (c.refused) {
      EXPECT_EQ(run.exitCode, 2u);
      EXPECT_TRUE(Holds(run.err, "the release folder holds private keys, which would be published with it")) << run.err;
      EXPECT_TRUE(Holds(run.err, "\"" + EncodeUtf8(c.place) + "\" holds a private key")) << run.err;
      EXPECT_FALSE(FileExists(out));
    } else {
      EXPECT_EQ(run.exitCode, 0u) << run.err;
      EXPECT_FALSE(Holds(run.err, "private key")) << run.err;
    }
  }

  // Every key at once, with the names the updater would refuse.
  const TempFolder folder;
  // Two keys and one bad name in a single release: the run must list them all, so that a publisher
  // need not repair one, run again and meet the next.
  const std::wstring root = folder / L"release\\";
  ASSERT_TRUE(WriteFileBytes(root + L"one.txt", key));
  ASSERT_TRUE(WriteFileBytes(root + L"sub\\two.txt", key));
  ASSERT_TRUE(WriteFileBytes(root + L"ORV_UP~1.EXE", "a"));
  const ToolRun run = WriteManifest(root, folder / L"Version.xml", {L"--first"});
  EXPECT_EQ(run.exitCode, 2u);
  for (const char* line : {"\"one.txt\" holds a private key", "\"sub\\two.txt\" holds a private key",
                           "1 file name the updater would refuse", "\"ORV_UP~1.EXE\" the file name holds \"~\" followed by a digit"}) {
    EXPECT_TRUE(Holds(run.err, line)) << line << "\n" << run.err;
  }
  EXPECT_FALSE(FileExists(folder / L"Version.xml"));
}

TEST(PublishingMistakes, NamesThatKeysAreGivenAreWarnedAndStillPublished) {
  const TempFolder folder;
  const std::wstring root = folder / L"release\\";
  struct Case {
    std::wstring place;
    bool warned;
  };
  // What counts is the extension after the last dot, in either letter case. "a.keystore" merely
  // begins like .key, "key" has no extension at all, and "pem.txt" has the word in the wrong
  // place.
  const Case cases[] = {{L"server.key", true},  {L"certs\\site.PEM", true}, {L"signing.pfx", true},
                        {L"store.P12", true},   {L"keys.txt", false},       {L"key", false},
                        {L"a.keystore", false}, {L"pem.txt", false}};
  // The content must not be a private key, or the run would be refused for it and no warning could
  // be told from the refusal. All files lie in one release, as a warning does not end the run.
  for (const Case& c : cases) ASSERT_TRUE(WriteFileBytes(root + c.place, "a certificate, no private key"));
  const std::wstring out = folder / L"Version.xml";
  const ToolRun run = WriteManifest(root, out, {L"--first"});
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  const std::string manifest = ReadFileBytes(out);
  for (const Case& c : cases) {
    SCOPED_TRACE(EncodeUtf8(c.place));
    const std::string warning = "warning: \"" + EncodeUtf8(c.place) + "\" has a name keys and certificates are given";
    EXPECT_EQ(Holds(run.err, warning), c.warned) << run.err;
    // The manifest names a file without its folder. For "certs\site.PEM" the backslash is at 5 and
    // the name starts at 6; without a backslash npos + 1 wraps round to 0, which keeps the whole
    // place.
    const std::wstring name = c.place.substr(c.place.find_last_of(L'\\') + 1);
    EXPECT_TRUE(Holds(manifest, "<filename>" + EncodeUtf8(name) + "</filename>")) << "a warning only";
  }
}

TEST(PublishingMistakes, TheUpdatersOwnFilesAreLeftOutWithAWarning) {
  const TempFolder folder;
  const std::wstring root = folder / L"release\\";
  for (const wchar_t* place : {L"a.txt", L"Orv_Update.exe", L"sub\\ORV_UPDATE.EXE", L"Updater\\Orv_Update.exe",
                               L"Updater\\language\\english.ini"}) {
    ASSERT_TRUE(WriteFileBytes(root + place, "x"));
  }
  struct Case {
    const char* what;
    std::vector<std::wstring> options;
    // Beginnings of warnings, looked for right after "warning: "; `notWarned` holds texts that may
    // not occur anywhere in the error output.
    std::vector<std::string> warned;
    std::vector<std::string> notWarned;
  };
  // With --updater-version the files under Updater are no longer reported, and the hint about that
  // option disappears: the first expected text ends in a line break, which proves that nothing
  // follows "files".
  const Case cases[] = {
      {"the client's release alone",
       {},
       {"left out \"Orv_Update.exe\": the updater never replaces itself through the release's files "
        "(--updater-version publishes Updater\\Orv_Update.exe as the updater's own release)",
        "left out \"sub\\ORV_UPDATE.EXE\": the updater never replaces itself",
        "left out \"Updater\\Orv_Update.exe\": the updater never replaces itself",
        "left out \"Updater\\language\\english.ini\": the updater never replaces the files of its own folder"},
       {}},
      {"with the updater's own release",
       {L"--updater-version", L"1.0.1"},
       {"left out \"Orv_Update.exe\": the updater never replaces itself through the release's files\n",
        "left out \"sub\\ORV_UPDATE.EXE\": the updater never replaces itself"},
       {"\"Updater\\Orv_Update.exe\"", "\"Updater\\language\\english.ini\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::wstring> options{L"--first"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const std::wstring out = folder / L"Version.xml";
    const ToolRun run = WriteManifest(root, out, options);
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    for (const std::string& warning : c.warned) EXPECT_TRUE(Holds(run.err, "warning: " + warning)) << run.err;
    for (const std::string& name : c.notWarned) EXPECT_FALSE(Holds(run.err, name)) << run.err;
    // Four lines in the first case and two in the second. The count catches a warning too many,
    // such as one for a.txt, which the searches above would not notice.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), static_cast<std::ptrdiff_t>(c.warned.size()))
        << "one line per file left out:\n" << run.err;
  }
}

// Runs Python `code` on the host with `folder` (as a Unix path) as its
// argument and waits until it has written `done` there. Windows cannot make
// or remove names that it refuses; a folder copied from another system can
// hold them. False when not under Wine or the code did not finish.
bool RunHostPython(const std::wstring& code, const std::wstring& folder) {
  const std::optional<std::wstring> python = DosPathOf(PythonUnixPath());
  const std::optional<std::wstring> unixFolder = UnixPathOf(folder);
  if (!python || !unixFolder) return false;
  // `folder` has to end in a separator here as well. The marker lies in the release folder itself,
  // so it must be gone before the tool lists that folder.
  const std::wstring done = folder + L"done";
  // The added line starts at the margin, which ends any loop in `code`, and it runs last: if
  // `code` raises an error, the marker never appears. It uses os and sys, so `code` has to import
  // both. With -c, sys.argv[1] is the first argument after the code, the folder.
  std::wstring commandLine = remote::QuoteArgument(*python) + L" -c " +
                             remote::QuoteArgument(code + L"\nopen(os.path.join(sys.argv[1],'done'),'w').write('x')\n") +
                             L" " + remote::QuoteArgument(*unixFolder);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  if (!::CreateProcessW(python->c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
    return false;
  }
  // A Unix program gives no process handle to wait on; its last file says it is done.
  if (info.hProcess) ::CloseHandle(info.hProcess);
  if (info.hThread) ::CloseHandle(info.hThread);
  // At most 1000 waits of 20 ms, about 20 seconds, before the run counts as failed.
  for (int waited = 0; waited < 1000 && !FileExists(done); ++waited) ::Sleep(20);
  // Removing the marker is part of success: left behind, it would make the next call return before
  // its code had run.
  return FileExists(done) && ::DeleteFileW(done.c_str());
}

// `names` (UTF-8, "/" between folders) as a Python list, each name given by
// its bytes so that no quoting rule meets them.
std::wstring PythonNameList(const std::vector<std::string>& names) {
  std::wstring list = L"[";
  for (const std::string& name : names) {
    list += L"bytes([";
    // For "a?" the entry is bytes([97,63,]).decode(), and Python accepts the comma at the end. The
    // loop variable is unsigned because a byte above 127 could otherwise come out negative, which
    // bytes() refuses.
    for (const unsigned char c : name) list += std::to_wstring(c) + L",";
    list += L"]).decode(),";
  }
  return list + L"]";
}

// Files of `names` under `folder`, made on the host and removed there again
// when it goes (the temporary folder's own clean-up cannot open them).
class UnixNamedFiles {
 public:
  UnixNamedFiles(std::wstring folder, const std::vector<std::string>& names)
      : folder_(std::move(folder)), list_(PythonNameList(names)) {
    // A constructor returns nothing, so the outcome is kept for Made(), which the test asserts
    // before it runs the tool.
    made_ = RunHostPython(L"import os,sys\nfor n in " + list_ + L":\n p=os.path.join(sys.argv[1],n)\n"
                          L" os.makedirs(os.path.dirname(p),exist_ok=True)\n open(p,'w').write('x')",
                          folder_);
  }
  ~UnixNamedFiles() {
    // Removes the first part of each name: for "sub/c?d.dll" that is the whole folder "sub" with
    // everything in it. A part that is already gone is passed over, so names may share a folder.
    RunHostPython(L"import os,sys,shutil\nfor n in " + list_ + L":\n p=os.path.join(sys.argv[1],n.split('/')[0])\n"
                  L" shutil.rmtree(p) if os.path.isdir(p) else os.remove(p) if os.path.exists(p) else None",
                  folder_);
  }
  // A copy would remove the same files a second time, perhaps while the first object still needs
  // them.
  UnixNamedFiles(const UnixNamedFiles&) = delete;
  UnixNamedFiles& operator=(const UnixNamedFiles&) = delete;
  bool Made() const { return made_; }

 private:
  std::wstring folder_;
  std::wstring list_;
  bool made_ = false;
};

TEST(PublishingMistakes, EveryCharacterWindowsRefusesIsReportedInOneRun) {
  const TempFolder folder;
  const std::wstring root = folder / L"release\\";
  ASSERT_TRUE(WriteFileBytes(root + L"a.txt", "a"));
  const std::vector<std::string> names = {"a<b.txt", "a>b.txt", "a\"b.txt", "a|b.txt", "a?b.txt",
                                          "a*b.txt", "sub/c?d.dll", "odd|folder/e.txt"};
  if (!DosPathOf(PythonUnixPath())) GTEST_SKIP() << "only under Wine can a test make names Windows refuses";
  // Declared after `folder`, therefore destroyed before it: the names Windows cannot open are gone
  // when the temporary folder cleans up.
  const UnixNamedFiles files(root, names);
  ASSERT_TRUE(files.Made());
  const std::wstring out = folder / L"Version.xml";
  const ToolRun run = WriteManifest(root, out, {L"--first"});
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_FALSE(FileExists(out));
  // Six names in the root, one in "sub" and the folder "odd|folder", which counts once in place of
  // the file inside it.
  EXPECT_TRUE(Holds(run.err, "8 file names the updater would refuse; rename or remove:")) << run.err;
  for (const char* line :
       {"\"a<b.txt\" the file name holds \"<\", which Windows does not allow in a name",
        "\"a>b.txt\" the file name holds \">\"", "\"a\"b.txt\" the file name holds \"\"\"",
        "\"a|b.txt\" the file name holds \"|\"", "\"a?b.txt\" the file name holds \"?\"",
        "\"a*b.txt\" the file name holds \"*\"", "\"sub\\c?d.dll\" the file name holds \"?\"",
        // Windows cannot open the folder to list it: the folder is the one name.
        "\"odd|folder\\\" the folder holds \"|\", which Windows does not allow in a name"}) {
    EXPECT_TRUE(Holds(run.err, line)) << line << "\n" << run.err;
  }
  EXPECT_FALSE(Holds(run.err, "cannot read")) << run.err;
  // The one allowed name must not be reported; the quote after it matches the way the report
  // closes a name.
  EXPECT_FALSE(Holds(run.err, "a.txt\"")) << run.err;
}

}  // namespace
}  // namespace orv::test

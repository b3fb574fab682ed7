// The publisher's commands around the manifest: mistakes judged before any
// work, the plan, the check against a served release, the first
// installation's layout and the key's public half.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>

#include "release_tool.h"
#include "support/temp_folder.h"
#include "support/update_server_process.h"
#include "win/handle.h"

namespace orv::test {
namespace {

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file and folder under `folder`, relative, sorted: what a command left.
std::vector<std::wstring> Tree(const std::wstring& folder, const std::wstring& under = L"") {
  // `folder` must end in a backslash, and `under` is empty or ends in one, because the parts are
  // joined as they stand. A folder is listed before what it holds: "sub", then "sub\small.txt".
  std::vector<std::wstring> names;
  for (const std::wstring& name : FolderListing(folder + under)) {
    names.push_back(under + name);
    if (FolderExists(folder + under + name)) {
      for (const std::wstring& inner : Tree(folder, under + name + L"\\")) names.push_back(inner);
    }
  }
  return names;
}

// Compresses well and is large enough for a block map.
std::string LargeText(char seed) {
  // Each line carries the offset it starts at, so no two are alike: "release line a0" with its
  // line end takes 16 characters, and the next line is "release line a16". The text ends with the
  // first line that reaches 2 MiB.
  std::string text;
  while (text.size() < (2u << 20)) text += std::string("release line ") + seed + std::to_string(text.size()) + "\n";
  return text;
}

// Runs the manifest command with the test key and main version 2.1, whatever release the folder
// stands for. The caller's options must say where the sequence comes from (--first, --previous or
// --sequence), or the command refuses.
ToolRun Manifest(const std::wstring& root, const std::wstring& out, const std::vector<std::wstring>& options) {
  std::vector<std::wstring> arguments{L"manifest", L"--root", root, L"--main-version", L"2.1",
                                      L"--key", TestPrivateKeyPath(), L"--out", out};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return RunReleaseTool(arguments);
}

// Each case spoils one argument or folder and must end in its own refusal. The cases share one
// folder and one snapshot of it, so whatever a refused run left behind would show in the
// comparison right after it.
TEST(ManifestChecks, MistakesAreRefusedBeforeAnyWorkAndNothingIsWritten) {
  const TempFolder folder;
  const std::wstring root = folder / L"release\\";
  // Large and compressible, so that a run which did start working would have a .zst and a block
  // map to leave behind.
  ASSERT_TRUE(WriteFileBytes(root + L"big.dat", LargeText('a')));
  ASSERT_TRUE(WriteFileBytes(root + L"sub\\small.txt", "small"));
  ASSERT_TRUE(CreateFolders(folder / L"empty"));
  ASSERT_TRUE(WriteFileBytes(folder / L"afile.txt", "not a folder"));
  // Holds the updater's language file but not its executable, which is what a run with
  // --updater-version is refused for.
  const std::wstring onlyLanguage = folder / L"only-language\\";
  ASSERT_TRUE(WriteFileBytes(onlyLanguage + L"a.txt", "a"));
  ASSERT_TRUE(WriteFileBytes(onlyLanguage + L"Updater\\language\\english.ini", "[custom]\r\n"));
  // Taken once the last input is in place; a file added after this point would count as something
  // the tool wrote.
  const std::vector<std::wstring> before = Tree(folder.Path());
  const std::wstring out = folder / L"Version.xml";
  struct Case {
    const char* what;
    std::wstring root;
    std::wstring out;
    std::vector<std::wstring> options;
    std::string refusal;
  };
  // The refusals are fragments without the temporary folder's path, which differs from run to run.
  // Every case but the last passes --first, so that a missing sequence cannot be what stops it.
  const Case cases[] = {
      {"an empty release", folder / L"empty", out, {L"--first"}, "holds no file to publish"},
      {"a release folder that is a file", folder / L"afile.txt", out, {L"--first"}, "afile.txt is a file, not a folder"},
      {"no release folder", folder / L"missing", out, {L"--first"}, "missing does not exist"},
      {"an output folder that does not exist", root, folder / L"no-such\\Version.xml", {L"--first"},
       "no-such\\ does not exist"},
      {"an output that is a folder", root, folder / L"empty", {L"--first"}, "is a folder; give the file to write"},
      {"an earlier release that does not exist", root, out, {L"--first", L"--patch-from", folder / L"release-1.0"},
       "the earlier release folder"},
      {"an earlier release that is a file", root, out, {L"--first", L"--patch-from", folder / L"afile.txt"},
       "is a file, not a folder"},
      {"the updater's release without its executable", onlyLanguage, out, {L"--first", L"--updater-version", L"1.0.1"},
       "needs the updater's executable"},
      {"no sequence", root, out, {}, "the release needs a sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = Manifest(c.root, c.out, c.options);
    // 2 is the exit code of a command that could not be carried out; the check command below uses
    // 1 for a manifest that was examined and refused.
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_TRUE(Holds(run.err, c.refusal)) << run.err;
    EXPECT_FALSE(Holds(run.out, "compressing")) << "work began: " << run.out;
    EXPECT_EQ(Tree(folder.Path()), before) << "no .zst, block map or manifest";
  }
}

TEST(ManifestChecks, TheSameMainVersionAndWritingOverThePreviousManifestAreWarned) {
  const TempFolder folder;
  const std::wstring root = folder / L"release\\";
  ASSERT_TRUE(WriteFileBytes(root + L"a.txt", "a"));
  // The blanks around 2.1 are deliberate: the version must still be recognised as the same one
  // given on the command line. Neither of these previous manifests carries a signature, and
  // --previous reads them all the same.
  const std::string sameVersion =
      "<RootNode><mainversion> 2.1 </mainversion><sequence>7</sequence><Struct/></RootNode>";
  const std::string olderVersion = "<RootNode><mainversion>2.0</mainversion><sequence>7</sequence><Struct/></RootNode>";
  struct Case {
    const char* what;
    std::string previous;
    bool outIsPrevious;
    bool versionWarned;
  };
  // The two warnings are independent of each other, so the four cases cover each alone, both
  // together and neither.
  const Case cases[] = {
      {"a new version to a new file", olderVersion, false, false},
      {"the same version", sameVersion, false, true},
      {"over the previous manifest", olderVersion, true, false},
      {"both", sameVersion, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring previous = folder / L"previous.xml";
    const std::wstring out = c.outIsPrevious ? previous : folder / L"Version.xml";
    ::DeleteFileW((folder / L"Version.xml").c_str());
    // Written anew for each case, because a case whose output is the previous manifest replaces
    // it.
    ASSERT_TRUE(WriteFileBytes(previous, c.previous));
    const ToolRun run = Manifest(root, out, {L"--previous", previous});
    // Warnings go to standard error and leave the exit code at 0; the manifest is still written.
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(Holds(run.err, "warning: --main-version 2.1 is the main version of"), c.versionWarned) << run.err;
    EXPECT_EQ(Holds(run.err, "replaces the previous manifest that --previous read"), c.outIsPrevious) << run.err;
    // The previous sequence 7 plus one. It holds also where the output replaces the previous
    // manifest, so that file must be read before it is overwritten.
    EXPECT_TRUE(Holds(ReadFileBytes(out), "<sequence>8</sequence>"));
  }
}

// Releases 1.0, 1.1 and 2.0 of a small program; 2.0 adds, changes and
// retires a file against 1.1.
struct ThreeReleases {
  // Failures are gathered in `ok` because gtest's ASSERT macros return from the function they are
  // in and cannot be used in a constructor. A test must check `ok` before it relies on the files.
  ThreeReleases() {
    const std::string big10 = LargeText('a');
    // The inserted line moves the second half of the file on by 25 bytes, so a patch has to find
    // the old content at a new place.
    const std::string big11 = big10.substr(0, big10.size() / 2) + "one change in the middle\n" +
                              big10.substr(big10.size() / 2);
    const std::string big20 = big11 + "and a line at the end\n";
    ok = WriteFileBytes(r10 + L"big.dat", big10) && WriteFileBytes(r10 + L"same.txt", "same") &&
         WriteFileBytes(r10 + L"plugins\\old.dll", "old plugin") && WriteFileBytes(r11 + L"big.dat", big11) &&
         WriteFileBytes(r11 + L"same.txt", "same") && WriteFileBytes(r11 + L"plugins\\old.dll", "old plugin") &&
         WriteFileBytes(r20 + L"big.dat", big20) && WriteFileBytes(r20 + L"same.txt", "same") &&
         WriteFileBytes(r20 + L"new.txt", "new in 2.0");
  }
  // Must stay above the three paths: members are initialised in the order of their declaration,
  // and the paths are built from it.
  const TempFolder folder;
  const std::wstring r10 = folder / L"release-1.0\\";
  const std::wstring r11 = folder / L"release-1.1\\";
  const std::wstring r20 = folder / L"release-2.0\\";
  bool ok = false;
};

TEST(PlanCommand, ListsTheChangesAndWhatAnUpdateFromEachReleaseMovesWritingNothing) {
  const ThreeReleases releases;
  ASSERT_TRUE(releases.ok);
  const std::wstring v11 = releases.folder / L"Version-1.1.xml";
  // The manifest goes beside the release folders, not into one, and its run writes compressed
  // forms into 1.1 only. The snapshot of 2.0 below is therefore the state before any plan.
  ASSERT_EQ(Manifest(releases.r11, v11, {L"--sequence", L"11"}).exitCode, 0u);
  const std::vector<std::wstring> before = Tree(releases.r20);

  const ToolRun text = RunReleaseTool({L"plan", L"--root", releases.r20, L"--previous", v11, L"--patch-from",
                                       releases.r11, L"--patch-from", releases.r10});
  ASSERT_EQ(text.exitCode, 0u) << text.err;
  EXPECT_TRUE(Holds(text.out, "1 added, 1 changed, 1 retired, 1 unchanged")) << text.out;
  EXPECT_TRUE(Holds(text.out, "  added new.txt\n")) << text.out;
  EXPECT_TRUE(Holds(text.out, "  changed big.dat\n")) << text.out;
  EXPECT_TRUE(Holds(text.out, "  retired plugins\\old.dll\n")) << text.out;
  EXPECT_TRUE(Holds(text.out, "nothing was written")) << text.out;
  EXPECT_EQ(Tree(releases.r20), before);

  const ToolRun json = RunReleaseTool({L"plan", L"--json", L"--root", releases.r20, L"--previous", v11,
                                       L"--patch-from", releases.r11, L"--patch-from", releases.r10});
  ASSERT_EQ(json.exitCode, 0u) << json.err;
  EXPECT_EQ(Tree(releases.r20), before);
  // Standard output is the document alone; progress went to standard error.
  ASSERT_FALSE(json.out.empty());
  EXPECT_EQ(json.out.front(), '{') << json.out;
  EXPECT_EQ(json.out.substr(json.out.size() - 2), "}\n") << json.out;
  EXPECT_TRUE(Holds(json.err, "compressing")) << json.err;
  EXPECT_TRUE(Holds(json.out, "\"added\":[\"new.txt\"],\"changed\":[\"big.dat\"],\"retired\":[\"plugins\\\\old.dll\"],"
                              "\"unchanged\":[\"same.txt\"]"))
      << json.out;
  // From each earlier release big.dat comes as a patch of a few bytes, new.txt
  // whole; from an unknown version big.dat comes compressed.
  const std::size_t from11 = json.out.find("\"from\":");
  // The search for "from": above would match the null entry too. The loop takes the first two
  // matches, so the entries for 1.1 and 1.0 must come before the one for an unknown version, whose
  // counts differ.
  const std::size_t unknown = json.out.find("\"from\":null");
  ASSERT_NE(from11, std::string::npos);
  ASSERT_NE(unknown, std::string::npos);
  for (const std::size_t at : {from11, json.out.find("\"from\":", from11 + 1)}) {
    // Cuts from the key to the next closing brace, which works as long as the counts come before
    // any nested object's end.
    const std::string update = json.out.substr(at, json.out.find('}', at) - at);
    // One patched, one whole and one current make the three files of 2.0; the retired plugin is in
    // none of the counts.
    EXPECT_TRUE(Holds(update, "\"patchedFiles\":1,\"compressedFiles\":0,\"wholeFiles\":1,\"currentFiles\":1")) << update;
  }
  const std::string fromUnknown = json.out.substr(unknown, json.out.find('}', unknown) - unknown);
  // With nothing installed that is known, no file is current: same.txt now comes whole beside
  // new.txt, and big.dat comes in its compressed form.
  EXPECT_TRUE(Holds(fromUnknown, "\"patchedFiles\":0,\"compressedFiles\":1,\"wholeFiles\":2,\"currentFiles\":0"))
      << fromUnknown;
}

TEST(PlanCommand, WithoutAPreviousReleaseListsNoChangesAndRefusesAnEmptyFolder) {
  const ThreeReleases releases;
  ASSERT_TRUE(releases.ok);
  const ToolRun run = RunReleaseTool({L"plan", L"--json", L"--root", releases.r20});
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  // big.dat, new.txt and same.txt. With no previous release to compare against, the JSON says null
  // and the plan still succeeds.
  EXPECT_TRUE(Holds(run.out, "\"files\":3,")) << run.out;
  EXPECT_TRUE(Holds(run.out, "\"previous\":null")) << run.out;
  ASSERT_TRUE(CreateFolders(releases.folder / L"empty"));
  const ToolRun empty = RunReleaseTool({L"plan", L"--root", releases.folder / L"empty"});
  EXPECT_EQ(empty.exitCode, 2u);
  EXPECT_TRUE(Holds(empty.err, "holds no file to publish")) << empty.err;
}

TEST(CheckCommand, SaysWhetherInstallationsHoldingTheServedReleaseTakeTheNewOne) {
  const ThreeReleases releases;
  ASSERT_TRUE(releases.ok);
  const std::wstring v10 = releases.folder / L"v10.xml";
  const std::wstring v11 = releases.folder / L"v11.xml";
  const std::wstring v11Expiring = releases.folder / L"v11-expiring.xml";
  const std::wstring v20 = releases.folder / L"v20.xml";
  const std::wstring v20OtherKey = releases.folder / L"v20-other-key.xml";
  // Keeps the test key's folder up to and including its last backslash and puts the other key's
  // name after it. Were there no backslash, npos + 1 would be 0 and the bare name would remain.
  const std::wstring otherKey = TestPrivateKeyPath().substr(0, TestPrivateKeyPath().find_last_of(L'\\') + 1) +
                                L"test-rotation-key.private";
  // The sequences 10, 11 and 20 follow the age of the releases. Manifests made by the helper all
  // say main version 2.1, so it is sequence, expiry and key that set the cases apart.
  ASSERT_EQ(Manifest(releases.r10, v10, {L"--sequence", L"10"}).exitCode, 0u);
  ASSERT_EQ(Manifest(releases.r11, v11, {L"--sequence", L"11"}).exitCode, 0u);
  ASSERT_EQ(Manifest(releases.r11, v11Expiring, {L"--sequence", L"11", L"--expires-in", L"30d"}).exitCode, 0u);
  ASSERT_EQ(Manifest(releases.r20, v20, {L"--sequence", L"20", L"--patch-from", releases.r11}).exitCode, 0u);
  // Spelled out because the helper signs with the test key. Its sequence 20 is newer than the
  // served 11, so age cannot be the reason when "another key" is refused.
  ToolRun other = RunReleaseTool({L"manifest", L"--root", releases.r20, L"--main-version", L"2.0", L"--key", otherKey,
                                  L"--out", v20OtherKey, L"--sequence", L"20"});
  ASSERT_EQ(other.exitCode, 0u) << other.err;

  const TempFolder served;
  // Declared after `served`, so it is destroyed before the folder it serves from.
  const UpdateServerProcess server(served.Path());
  ASSERT_TRUE(server.Running()) << server.Error();
  struct Case {
    const char* what;
    std::wstring servedManifest;  // empty: none served
    std::wstring newManifest;
    unsigned exitCode;
    std::string says;
  };
  // A refusal is an answer and exits with 1. An equal sequence is not older, so the same release
  // passes again; no served manifest at all is also a pass, as there is nothing to conflict with.
  const Case cases[] = {
      {"a newer release", v11, v20, 0, "OK: installations that hold the served release take"},
      {"an older release", v20, v10, 1, "refused: sequence 10 is older than the installed release's 20"},
      {"another key", v11, v20OtherKey, 1, "refused: the signature does not verify"},
      {"no expiry over one that carried it", v11Expiring, v20, 1,
       "refused: the manifest carries no expiry, but the installed release does"},
      {"a served release signed with another key", v20OtherKey, v20, 1,
       "refused: the served manifest does not verify under the key"},
      {"the same release again", v20, v20, 0, "OK: "},
      {"nothing served yet", L"", v20, 0, "serves no manifest yet (HTTP 404)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring place = served / L"OrvFGUpdate\\Version.xml";
    ::DeleteFileW(place.c_str());
    // With no manifest to serve, the place stays vacant after the delete above and the server
    // answers 404. Without that delete, the manifest of the case before would still be served.
    if (!c.servedManifest.empty()) {
      ASSERT_TRUE(WriteFileBytes(place, ReadFileBytes(c.servedManifest)));
    }
    // Given only the base address, the command looks for OrvFGUpdate/Version.xml below it, which
    // is why the manifest is placed there.
    const ToolRun run = RunReleaseTool({L"check", L"--server", server.BaseUrl(), L"--manifest", c.newManifest,
                                        L"--public-key", TestPublicKeyPath()});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_TRUE(Holds(run.out, c.says)) << run.out;
  }

  // What an update from the served 1.1 to 2.0 moves: big.dat by its patch,
  // new.txt whole, same.txt nothing.
  ASSERT_TRUE(WriteFileBytes(served / L"OrvFGUpdate\\Version.xml", ReadFileBytes(v11)));
  // Here --server names the manifest itself instead of the base address; both spellings are
  // accepted.
  const ToolRun json = RunReleaseTool({L"check", L"--json", L"--server", server.BaseUrl() + L"OrvFGUpdate/Version.xml",
                                       L"--manifest", v20, L"--public-key", TestPublicKeyPath()});
  ASSERT_EQ(json.exitCode, 0u) << json.err;
  EXPECT_TRUE(Holds(json.out, "\"taken\":true,\"served\":true,\"sequence\":\"20\",\"servedSequence\":\"11\"")) << json.out;
  // 10 is the length of "new in 2.0", the content of new.txt; the one current file is same.txt.
  EXPECT_TRUE(Holds(json.out, "\"byCompressed\":0,\"byWhole\":10,\"currentFiles\":1}")) << json.out;
  // The patch's exact size depends on the compressor, so it is only required not to be zero.
  EXPECT_FALSE(Holds(json.out, "\"byPatch\":0,")) << json.out;

  // No connection means no verdict, hence 2. This differs from a server that answers 404, which
  // counts as nothing served yet.
  const ToolRun unreachable = RunReleaseTool({L"check", L"--server", L"http://127.0.0.1:1/", L"--manifest", v20,
                                              L"--public-key", TestPublicKeyPath()});
  EXPECT_EQ(unreachable.exitCode, 2u);
  EXPECT_TRUE(Holds(unreachable.err, "cannot fetch http://127.0.0.1:1/OrvFGUpdate/Version.xml")) << unreachable.err;
}

TEST(LayoutCommand, LaysOutTheSignedFilesTheRecordAndTheUpdaterWithoutTheToolsOwnFiles) {
  const ThreeReleases releases;
  ASSERT_TRUE(releases.ok);
  // Written into the release folder itself this time, yet the layout must hold it only once, as
  // the installation's record.
  const std::wstring v20 = releases.r20 + L"Version.xml";
  ASSERT_EQ(Manifest(releases.r20, v20, {L"--sequence", L"20", L"--patch-from", releases.r11}).exitCode, 0u);
  // What else a release folder holds: the tool's own files and one the manifest does not list.
  ASSERT_TRUE(FileExists(releases.r20 + L"big.dat.zst"));
  ASSERT_TRUE(FileExists(releases.r20 + L"big.dat.orv-blockmap"));
  // Added after the manifest was made; before it, the file would have been signed as part of the
  // release.
  ASSERT_TRUE(WriteFileBytes(releases.r20 + L"notes-for-me.txt", "not in the manifest"));
  // The command is given only the executable's path; the language files are found in the
  // `language` folder beside it.
  const std::wstring updater = releases.folder / L"build\\Orv_Update.exe";
  ASSERT_TRUE(WriteFileBytes(updater, "the updater"));
  ASSERT_TRUE(WriteFileBytes(releases.folder / L"build\\language\\english.ini", "[custom]\r\n"));
  ASSERT_TRUE(WriteFileBytes(releases.folder / L"build\\language\\chinese.ini", "[custom]\r\n"));

  // Has no backslash at its end, so the Tree calls and the paths below add one.
  const std::wstring install = releases.folder / L"Orv";
  const ToolRun run = RunReleaseTool({L"layout", L"--root", releases.r20, L"--manifest", v20, L"--updater", updater,
                                      L"--out", install});
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  // Left out are the compressed forms, the block map, the patch and notes-for-me.txt. The
  // updater's files land under Updater, with their language folder kept.
  EXPECT_EQ(Tree(install + L"\\"),
            (std::vector<std::wstring>{L"Updater", L"Updater\\Orv_Update.exe", L"Updater\\language",
                                       L"Updater\\language\\chinese.ini", L"Updater\\language\\english.ini",
                                       L"Version.xml", L"big.dat", L"new.txt", L"same.txt"}));
  EXPECT_EQ(ReadFileBytes(install + L"\\Version.xml"), ReadFileBytes(v20));
  EXPECT_EQ(ReadFileBytes(install + L"\\big.dat"), ReadFileBytes(releases.r20 + L"big.dat"));

  // Refusals: nothing made, nothing replaced.
  struct Case {
    const char* what;
    std::function<void()> before;
    std::wstring out;
    std::string refusal;
  };
  const std::wstring fresh = releases.folder / L"Orv2";
  // The order matters, since no case undoes its change: the first needs the release intact, the
  // second edits new.txt, and the third deletes the edited file. The last two use a folder that
  // does not exist yet, so that only the release can be at fault.
  const Case cases[] = {
      {"an installation there already", [] {}, install, "is not empty"},
      {"a file changed since signing", [&] { WriteFileBytes(releases.r20 + L"new.txt", "edited"); }, fresh,
       "changed: new.txt"},
      {"a file missing", [&] { ::DeleteFileW((releases.r20 + L"new.txt").c_str()); }, fresh, "missing: new.txt"},
  };
  const std::vector<std::wstring> installed = Tree(install + L"\\");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    const ToolRun refused = RunReleaseTool({L"layout", L"--root", releases.r20, L"--manifest", v20, L"--updater",
                                            updater, L"--out", c.out});
    EXPECT_EQ(refused.exitCode, 2u);
    EXPECT_TRUE(Holds(refused.err, c.refusal)) << refused.err;
    // Checked after every case: a refusal must come before the output folder is created, not leave
    // it half filled.
    EXPECT_FALSE(FolderExists(fresh));
    EXPECT_EQ(Tree(install + L"\\"), installed);
  }
}

TEST(KeyCommands, KeygenSaysWhatItWroteBeforeTheKeyAndPublicKeyPrintsItAgain) {
  const TempFolder folder;
  const std::wstring keyFile = folder / L"publisher.key";
  const ToolRun made = RunReleaseTool({L"keygen", L"--out", keyFile});
  ASSERT_EQ(made.exitCode, 0u) << made.err;
  // One stream, the label first and the key last, alone on its line.
  const std::size_t label = made.out.find("wrote the private key to ");
  const std::size_t lastLine = made.out.rfind('\n', made.out.size() - 2);
  ASSERT_NE(label, std::string::npos) << made.out;
  // Requires a line before the key. Without one, lastLine + 1 would wrap to 0 and the whole output
  // would pass as the key.
  ASSERT_NE(lastLine, std::string::npos) << made.out;
  EXPECT_LT(label, lastLine);
  const std::string key = made.out.substr(lastLine + 1);
  EXPECT_EQ(key.size(), 89u) << key;  // 88 characters of base64 and the line end

  const ToolRun again = RunReleaseTool({L"public-key", L"--key", keyFile});
  ASSERT_EQ(again.exitCode, 0u) << again.err;
  // Compared with the line end included, so the two commands print the same 89 characters.
  EXPECT_EQ(again.out, key);
  const ToolRun json = RunReleaseTool({L"public-key", L"--json", L"--key", keyFile});
  ASSERT_EQ(json.exitCode, 0u) << json.err;
  // The first 88 characters are the key without its line end, which must not get into the JSON
  // string.
  EXPECT_EQ(json.out, "{\"command\":\"public-key\",\"publicKey\":\"" + key.substr(0, 88) + "\"}\n");
  // A public key file where a private one is expected is refused by name, not printed back.
  const ToolRun wrong = RunReleaseTool({L"public-key", L"--key", TestPublicKeyPath()});
  EXPECT_EQ(wrong.exitCode, 2u);
  EXPECT_TRUE(Holds(wrong.err, "is not a private key file")) << wrong.err;
}

}  // namespace
}  // namespace orv::test

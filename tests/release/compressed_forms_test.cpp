// orv-release's compressed forms: FILE.zst where it saves bytes and patches
// from earlier releases where they beat it, signed in the entries as the
// updater reads them, reproducing the file with the zstd library, checked by
// verify, and the reasons for files that got no patch.
#include <gtest/gtest.h>

#include <zstd.h>

#include <algorithm>
#include <functional>

#include "base/utf.h"
#include "manifest/release.h"
#include "base/diff_patch.h"
#include "release_tool.h"
#include "support/diff_fixtures.h"
#include "support/patterned_bytes.h"
#include "support/signed_release.h"
#include "support/temp_folder.h"
#include "support/zstd_fixtures.h"
#include "win/crypto.h"
#include "win/zstd_decoder.h"
#include "win/zstd_reader.h"

namespace orv::test {
namespace {

std::wstring Hex(std::string_view bytes) {
  const std::string hex = win::ToHex(*win::Sha256(bytes));
  return std::wstring(hex.begin(), hex.end());
}

// Text that compresses well and changes in places between versions.
std::string Text(unsigned version) {
  std::string text;
  for (unsigned line = 0; line < 40000; ++line) {
    text += "line " + std::to_string(line) + ": the quick brown fox " + std::to_string(line * 7919 % 1000);
    if (line % 5000 == 0) text += " edited in version " + std::to_string(version);
    text += "\n";
  }
  return text;
}

// With `reference`, the stream is a patch against it; nullopt when zstd refuses.
std::optional<std::string> Expand(const std::string& stream, std::size_t size, const std::string& reference = {}) {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, 31);
  if (!reference.empty()) ZSTD_DCtx_refPrefix(context, reference.data(), reference.size());
  std::string out(size + 1, '\0');
  const std::size_t got = ZSTD_decompressDCtx(context, out.data(), out.size(), stream.data(), stream.size());
  ZSTD_freeDCtx(context);
  if (ZSTD_isError(got)) return std::nullopt;
  out.resize(got);
  return out;
}

// The same through the updater's own decoder, which allows no more window
// than reference and result need.
class Collected : public win::HttpBodySink {
 public:
  bool Open(std::int64_t, std::wstring&) override { return true; }
  bool Write(const char* data, std::size_t size, std::wstring&) override {
    bytes.append(data, size);
    return true;
  }
  bool Commit(std::wstring&) override { return true; }
  std::string bytes;
};
std::optional<std::string> ExpandAsTheUpdater(const std::string& stream, std::size_t size,
                                              const std::string& reference = {}) {
  win::ZstdDecoder decoder;
  Collected sink;
  std::wstring error;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(reference.data()), reference.size());
  if (!decoder.Begin(size, bytes, error) || !decoder.Feed(stream.data(), stream.size(), sink, error) ||
      !decoder.Finish(sink, error)) {
    ADD_FAILURE() << EncodeUtf8(error);
    return std::nullopt;
  }
  return sink.bytes;
}

// The stored diff applied as the updater applies it: its streams decoded as
// they are read, against the earlier file.
std::optional<std::string> ApplyStoredDiff(const std::string& stored, const std::string& earlier, std::size_t size) {
  class Sink : public ByteSink {
   public:
    bool Write(const char* data, std::size_t count, std::wstring&) override {
      bytes.append(data, count);
      return true;
    }
    std::string bytes;
  } sink;
  std::wstring problem;
  const std::optional<DiffHeader> header = ReadDiffHeader(stored, stored.size(), earlier.size(), size, problem);
  if (!header) return std::nullopt;
  const std::string_view view(stored);
  EXPECT_FALSE(header->firstForm) << "orv-release makes the second form";
  MemoryByteSource controlBytes(view.substr(header->ControlAt(), header->controlBytes));
  MemoryByteSource zeroRunBytes(view.substr(header->ZeroRunsAt(), header->zeroRunBytes));
  MemoryByteSource diffBytes(view.substr(header->DiffAt(), header->diffBytes));
  MemoryByteSource extraBytes(view.substr(header->ExtraAt()));
  const std::span<const std::uint8_t> old(reinterpret_cast<const std::uint8_t*>(earlier.data()), earlier.size());
  win::ZstdReader control(controlBytes, (size + 1) * 30), zeroRuns(zeroRunBytes, size * 20), diff(diffBytes, size),
      extra(extraBytes, size, old);
  const DiffApplication applied = ApplyDiff(control, &zeroRuns, diff, extra, old, size, sink);
  if (applied.outcome != DiffApplication::Outcome::kApplied) return std::nullopt;
  return sink.bytes;
}

class PatchedRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    // The newest release, the one before and an older one, laid out as installed.
    ASSERT_TRUE(WriteFileBytes(Older() + L"doc\\text.txt", Text(1)));
    ASSERT_TRUE(WriteFileBytes(Previous() + L"doc\\text.txt", Text(2)));
    ASSERT_TRUE(WriteFileBytes(Root() + L"doc\\text.txt", Text(3)));
    // Unchanged since the previous release, changed since the older one.
    ASSERT_TRUE(WriteFileBytes(Older() + L"same.txt", Text(0).substr(0, 9000) + "older"));
    ASSERT_TRUE(WriteFileBytes(Previous() + L"same.txt", Text(0).substr(0, 9000)));
    ASSERT_TRUE(WriteFileBytes(Root() + L"same.txt", Text(0).substr(0, 9000)));
    // Incompressible: no FILE.zst; a patch from a version one byte away wins.
    random_ = PatternedBytes(200000, 3);
    std::string earlierRandom = random_;
    earlierRandom[100000] = static_cast<char>(earlierRandom[100000] ^ 1);
    ASSERT_TRUE(WriteFileBytes(Previous() + L"数据.bin", earlierRandom));
    ASSERT_TRUE(WriteFileBytes(Root() + L"数据.bin", random_));
    // An earlier version with nothing in common: no gain.
    ASSERT_TRUE(WriteFileBytes(Previous() + L"other.bin", PatternedBytes(50000, 4)));
    ASSERT_TRUE(WriteFileBytes(Root() + L"other.bin", PatternedBytes(50000, 5)));
    // New in this release; and a release's own .zst file, which no file of its name stands beside.
    ASSERT_TRUE(WriteFileBytes(Root() + L"new.txt", Text(4).substr(0, 20000)));
    ASSERT_TRUE(WriteFileBytes(Root() + L"archive.zst", PatternedBytes(3000, 6)));
    ASSERT_TRUE(WriteFileBytes(Root() + L"notes.zstpatch", "a file of the release"));
  }

  ToolRun Manifest(std::vector<std::wstring> extra = {}) {
    std::vector<std::wstring> arguments{L"manifest", L"--root", Root(), L"--main-version", L"3", L"--first",
                                        L"--key", TestPrivateKeyPath(), L"--out", ManifestPath(),
                                        L"--base-url-path", L"files/"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunReleaseTool(arguments);
  }
  ToolRun Verify() {
    return RunReleaseTool({L"verify", L"--manifest", ManifestPath(), L"--root", Root(), L"--public-key", TestPublicKeyText()});
  }

  std::wstring Root() const { return folder_ / L"3\\"; }
  std::wstring Previous() const { return folder_ / L"2\\"; }
  std::wstring Older() const { return folder_ / L"1\\"; }
  std::wstring ManifestPath() const { return folder_ / L"Version.xml"; }

  TempFolder folder_;
  std::string random_;
};

const manifest::ReleaseFile* FindFile(const manifest::Release& release, std::wstring_view name) {
  for (const manifest::ReleaseFile& file : release.Files()) {
    if (std::wstring(file.dir) + std::wstring(file.fileName) == name) return &file;
  }
  return nullptr;
}

TEST_F(PatchedRelease, WritesSignsAndReproducesEveryForm) {
  const ToolRun run = Manifest({L"--patch-from", Previous(), L"--patch-from", Older()});
  ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_NE(run.out.find("compressing: 0 of "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" files, "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("; done"), std::string::npos) << run.out;
  {
    // The total counts the bytes of the new files, once for the whole and
    // once for each patch and each diff, not the earlier files read beside them.
    const std::uint64_t total = Text(3).size() * 5 + 9000 * 3 + random_.size() * 3 + 50000 * 3 + 20000 + 3000 +
                                std::string("a file of the release").size();
    wchar_t expectedTotal[64];
    std::swprintf(expectedTotal, std::size(expectedTotal), L" of %.1f MiB; ", static_cast<double>(total) / (1 << 20));
    EXPECT_NE(run.out.find(EncodeUtf8(expectedTotal)), std::string::npos) << run.out;
    // Each line names what is at work, and the pieces going on together.
    EXPECT_NE(run.out.find("MiB; doc\\text.txt"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(patch from "), std::string::npos) << run.out;
  }
  EXPECT_NE(run.out.find("no patch for new.txt: no earlier version"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("no patch for other.bin from "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(": no gain"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("no patch for same.txt"), std::string::npos) << "unchanged since the previous release:\n" << run.out;

  manifest::ReleaseReading reading = manifest::ReadRelease(ReadFileBytes(ManifestPath()), TestTrust(), std::nullopt);
  ASSERT_TRUE(reading.release) << EncodeUtf8(reading.refusal);
  const manifest::Release& release = *reading.release;
  ASSERT_EQ(release.Files().size(), 7u) << "archive.zst and notes.zstpatch are files of the release; the tool's own files are not";
  ASSERT_TRUE(FindFile(release, L"archive.zst"));
  ASSERT_TRUE(FindFile(release, L"notes.zstpatch"));

  struct Expected {
    std::wstring name;
    std::string bytes;
    bool compressed;
    std::vector<std::string> patchedFrom;  // the earlier files, in the order of their patches
  };
  const std::string text2 = Text(2), text1 = Text(1);
  std::string earlierRandom = random_;
  earlierRandom[100000] = static_cast<char>(earlierRandom[100000] ^ 1);
  const Expected expected[] = {
      {L"doc\\text.txt", Text(3), true, {text2, text1}},
      {L"same.txt", Text(0).substr(0, 9000), true, {Text(0).substr(0, 9000) + "older"}},
      {L"数据.bin", random_, false, {earlierRandom}},
      {L"other.bin", PatternedBytes(50000, 5), false, {}},
      {L"new.txt", Text(4).substr(0, 20000), true, {}},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(EncodeUtf8(e.name));
    const manifest::ReleaseFile* file = FindFile(release, e.name);
    ASSERT_TRUE(file);
    const std::wstring path = Root() + e.name;
    ASSERT_EQ(file->compressed.has_value(), e.compressed);
    const std::optional<std::string> zst = FileExists(path + L".zst") ? std::optional(ReadFileBytes(path + L".zst")) : std::nullopt;
    EXPECT_EQ(zst.has_value(), e.compressed);
    if (file->compressed && zst) {
      std::wstring address = L"files/" + e.name + L".zst";
      std::replace(address.begin(), address.end(), L'\\', L'/');
      EXPECT_EQ(file->compressed->address, address);
      EXPECT_EQ(file->compressed->size, zst->size());
      EXPECT_EQ(file->compressed->sha256, Hex(*zst));
      EXPECT_LT(zst->size(), e.bytes.size());
      EXPECT_TRUE(Expand(*zst, e.bytes.size()) == e.bytes);
      EXPECT_TRUE(ExpandAsTheUpdater(*zst, e.bytes.size()) == e.bytes);
    }
    ASSERT_EQ(file->patches.size(), e.patchedFrom.size());
    for (std::size_t i = 0; i < e.patchedFrom.size(); ++i) {
      const manifest::FilePatch& patch = file->patches[i];
      EXPECT_EQ(patch.fromSha256, Hex(e.patchedFrom[i]));
      // Whichever kind is smaller; a few changed bytes in place can make the
      // byte-wise diff the smaller one.
      const std::wstring patchPath = Root() + std::wstring(file->dir) + std::wstring(file->fileName) + L"." +
                                     std::wstring(patch.fromSha256) + (patch.byteDiff ? L".orvdiff" : L".zstpatch");
      const std::string bytes = ReadFileBytes(patchPath);
      ASSERT_FALSE(bytes.empty()) << EncodeUtf8(patchPath);
      EXPECT_EQ(patch.size, bytes.size());
      EXPECT_EQ(patch.sha256, Hex(bytes));
      EXPECT_LT(bytes.size(), zst ? zst->size() : e.bytes.size()) << "a patch is kept only where it beats the compressed whole";
      const auto rebuilt = [&](const std::string& from) {
        return patch.byteDiff ? ApplyStoredDiff(bytes, from, e.bytes.size()) == e.bytes
                              : Expand(bytes, e.bytes.size(), from) == e.bytes &&
                                    ExpandAsTheUpdater(bytes, e.bytes.size(), from) == e.bytes;
      };
      EXPECT_TRUE(rebuilt(e.patchedFrom[i])) << "the patch rebuilds the file from its earlier version";
      std::string other = e.patchedFrom[i];
      other[other.size() / 4] = static_cast<char>(other[other.size() / 4] ^ 0x40);
      EXPECT_FALSE(rebuilt(other)) << "and from other bytes it does not";
    }
  }
  // Patches from the version one change away stay small.
  EXPECT_LT(FindFile(release, L"数据.bin")->patches.at(0).size, 1000u);
  EXPECT_LT(FindFile(release, L"doc\\text.txt")->patches.at(0).size, 2000u);

  const ToolRun verified = Verify();
  EXPECT_EQ(verified.exitCode, 0u) << verified.out << verified.err;

  // Run again: the tool's own files are not taken for files of the release.
  const ToolRun again = Manifest({L"--patch-from", Previous()});
  ASSERT_EQ(again.exitCode, 0u) << again.out << again.err;
  manifest::ReleaseReading second = manifest::ReadRelease(ReadFileBytes(ManifestPath()), TestTrust(), std::nullopt);
  ASSERT_TRUE(second.release);
  EXPECT_EQ(second.release->Files().size(), 7u);
  EXPECT_EQ(FindFile(*second.release, L"doc\\text.txt")->patches.size(), 1u);
}

TEST_F(PatchedRelease, VerifyNamesFormsThatDoNotMatch) {
  ASSERT_EQ(Manifest({L"--patch-from", Previous()}).exitCode, 0u);
  const std::wstring zst = Root() + L"doc\\text.txt.zst";
  const std::string good = ReadFileBytes(zst);
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* expected;
  };
  const std::wstring patch = Root() + L"数据.bin." + Hex([&] {
    std::string earlier = random_;
    earlier[100000] = static_cast<char>(earlier[100000] ^ 1);
    return earlier;
  }()) + L".zstpatch";
  const std::string goodPatch = ReadFileBytes(patch);
  const Case cases[] = {
      {"zst changed", [&] { std::string b = good; b[b.size() / 2] ^= 1; WriteFileBytes(zst, b); }, "changed: the compressed form of doc\\text.txt"},
      {"zst removed", [&] { ::DeleteFileW(zst.c_str()); }, "missing: the compressed form of doc\\text.txt"},
      {"patch removed", [&] { ::DeleteFileW(patch.c_str()); }, "missing: the patch of "},
  };
  for (const Case& c : cases) {
    c.change();
    const ToolRun run = Verify();
    EXPECT_EQ(run.exitCode, 1u) << c.what << "\n" << run.out;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.what << "\n" << run.out;
    WriteFileBytes(zst, good);
    WriteFileBytes(patch, goodPatch);
    EXPECT_EQ(Verify().exitCode, 0u) << c.what << ": restored";
  }
}

// A file large enough to be cut into pieces for zstd's workers, and read
// and written in pieces, comes back whole through both decoders; the
// temporary files the forms were written into are gone.
TEST(CompressedForms, LargeFileComesBackWholeFromItsPieces) {
  TempFolder folder;
  std::string bytes;
  for (unsigned line = 0; bytes.size() < (20u << 20); ++line) {
    bytes += "row " + std::to_string(line) + " value " + std::to_string(line * 2654435761u % 100003) + "\n";
  }
  const std::wstring root = folder / L"release\\";
  ASSERT_TRUE(WriteFileBytes(root + L"big.dat", bytes));
  const ToolRun run = RunReleaseTool({L"manifest", L"--root", root, L"--main-version", L"1", L"--first", L"--key",
                                      TestPrivateKeyPath(), L"--out", folder / L"Version.xml"});
  ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
  const std::string zst = ReadFileBytes(root + L"big.dat.zst");
  ASSERT_FALSE(zst.empty());
  EXPECT_LT(zst.size(), bytes.size() / 4);
  EXPECT_TRUE(Expand(zst, bytes.size()) == bytes);
  EXPECT_TRUE(ExpandAsTheUpdater(zst, bytes.size()) == bytes);
  EXPECT_EQ(FolderListing(root), (std::vector<std::wstring>{L"big.dat", L"big.dat.orv-blockmap", L"big.dat.zst"}));
}

// Code that moved between two builds gets the byte-wise diff instead of the
// zstd patch, under its own elements; verify checks it like a patch.
TEST_F(PatchedRelease, KeepsTheDiffWhereItBeatsTheZstdPatch) {
  const std::string earlier = MovedCode(600000, 0, 11);
  const std::string code = MovedCode(600000, 3000, 11);
  ASSERT_TRUE(WriteFileBytes(Previous() + L"bin\\code.exe", earlier));
  ASSERT_TRUE(WriteFileBytes(Root() + L"bin\\code.exe", code));
  const ToolRun run = Manifest({L"--patch-from", Previous()});
  ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_NE(run.out.find("(diff from "), std::string::npos) << "the progress names the diff at work\n" << run.out;

  const std::string manifestText = ReadFileBytes(ManifestPath());
  manifest::ReleaseReading reading = manifest::ReadRelease(manifestText, TestTrust(), std::nullopt);
  ASSERT_TRUE(reading.release) << EncodeUtf8(reading.refusal);
  const manifest::ReleaseFile* file = FindFile(*reading.release, L"bin\\code.exe");
  ASSERT_TRUE(file);
  ASSERT_EQ(file->patches.size(), 1u) << "one way per earlier version";
  const manifest::FilePatch& diff = file->patches[0];
  EXPECT_TRUE(diff.byteDiff);
  EXPECT_EQ(diff.fromSha256, Hex(earlier));
  EXPECT_EQ(diff.address, L"files/bin/code.exe." + Hex(earlier) + L".orvdiff");
  EXPECT_NE(manifestText.find("<diff1>files/bin/code.exe."), std::string::npos);
  EXPECT_EQ(manifestText.find("<patch1>files/bin/code.exe."), std::string::npos);
  const std::wstring stored = Root() + L"bin\\code.exe." + Hex(earlier) + L".orvdiff";
  const std::string bytes = ReadFileBytes(stored);
  EXPECT_EQ(diff.size, bytes.size());
  EXPECT_EQ(diff.sha256, Hex(bytes));
  EXPECT_FALSE(FileExists(Root() + L"bin\\code.exe." + Hex(earlier) + L".zstpatch")) << "only the smaller is written";
  EXPECT_LT(bytes.size(), ZstdPatch(earlier, code).size());
  EXPECT_TRUE(ApplyStoredDiff(bytes, earlier, code.size()) == code);
  // Random bytes with one of them changed keep their zstd patch, which is smaller there.
  const manifest::ReleaseFile* random = FindFile(*reading.release, L"数据.bin");
  ASSERT_TRUE(random);
  ASSERT_EQ(random->patches.size(), 1u);
  EXPECT_FALSE(random->patches[0].byteDiff);

  EXPECT_EQ(Verify().exitCode, 0u);
  std::string broken = bytes;
  broken[20] = static_cast<char>(broken[20] ^ 1);  // the header's new size
  ASSERT_TRUE(WriteFileBytes(stored, broken));
  const ToolRun changed = Verify();
  EXPECT_EQ(changed.exitCode, 1u);
  EXPECT_NE(changed.out.find("changed: the patch of bin\\code.exe"), std::string::npos) << changed.out;
  ::DeleteFileW(stored.c_str());
  const ToolRun missing = Verify();
  EXPECT_EQ(missing.exitCode, 1u);
  EXPECT_NE(missing.out.find("missing: the patch of bin\\code.exe"), std::string::npos) << missing.out;
}

TEST_F(PatchedRelease, RefusesAnEarlierFolderThatIsNotThere) {
  const ToolRun run = Manifest({L"--patch-from", folder_ / L"nowhere\\"});
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_NE(run.err.find("does not exist"), std::string::npos) << run.err;
  EXPECT_FALSE(FileExists(ManifestPath()));
  EXPECT_FALSE(FileExists(Root() + L"new.txt.zst")) << "nothing written before the folders are checked";
}

}  // namespace
}  // namespace orv::test

// The pure parts of the tool's reports: JSON strings and the comparison of
// releases with what an update from each costs.
#include <gtest/gtest.h>

#include "release/json_writer.h"
#include "release/release_plan.h"

namespace orv::release {
namespace {

TEST(JsonWriter, EscapesWhatJsonRequiresAndWritesUtf8) {
  struct Case {
    std::wstring text;
    std::string json;
  };
  // The text with a zero character is built with its length, 5, because a plain literal would end
  // at the zero. The last case shows that "/" is left as it is.
  const Case cases[] = {
      {L"", "\"\""},
      {L"plain", "\"plain\""},
      {L"a\"b\\c", "\"a\\\"b\\\\c\""},
      {L"Z:\\tmp\\a.dll", "\"Z:\\\\tmp\\\\a.dll\""},
      {L"line\r\n\ttab\b\f", "\"line\\r\\n\\ttab\\b\\f\""},
      {std::wstring(L"nul\0x", 5) + L"\x1f", "\"nul\\u0000x\\u001f\""},
      {L"更新", "\"\xe6\x9b\xb4\xe6\x96\xb0\""},
      {L"\xd83d\xde00", "\"\xf0\x9f\x98\x80\""},           // a pair: one character of four bytes
      {L"lone \xd800 and \xdc00", "\"lone \\ud800 and \\udc00\""},  // UTF-8 cannot carry them
      {L"</script>", "\"</script>\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json);
}

TEST(JsonWriter, SeparatesMembersAndNestsObjectsAndArrays) {
  // A value follows either in Field or after Key, as with Null and BeginArray here. The writer
  // sets the commas itself, also after an empty array and between two objects, and Text() ends in
  // a line break. The large number is the highest a std::uint64_t holds and must keep all its
  // digits.
  JsonWriter json;
  json.BeginObject()
      .Field(L"command", L"plan")
      .Field(L"files", std::uint64_t{18446744073709551615ull})
      .Field(L"ok", false)
      .Key(L"none")
      .Null()
      .Field(L"empty", std::vector<std::wstring>{})
      .Field(L"names", std::vector<std::wstring>{L"a", L"b"})
      .Key(L"updates")
      .BeginArray()
      .BeginObject()
      .Field(L"bytes", std::uint64_t{1})
      .EndObject()
      .BeginObject()
      .EndObject()
      .EndArray()
      .EndObject();
  EXPECT_EQ(json.Text(),
            "{\"command\":\"plan\",\"files\":18446744073709551615,\"ok\":false,\"none\":null,\"empty\":[],"
            "\"names\":[\"a\",\"b\"],\"updates\":[{\"bytes\":1},{}]}\n");
}

// Takes the digest before the size, whereas ReleaseFile has the size first. Without `zst` the file
// has no compressed form; each patch pairs the digest of the version it starts from with its size.
ReleaseFile File(std::wstring dir, std::wstring name, std::wstring sha, std::uint64_t size,
                 std::optional<std::uint64_t> zst = std::nullopt, std::vector<PatchSize> patches = {}) {
  return {std::move(dir), std::move(name), size, std::move(sha), zst, std::move(patches)};
}

TEST(ReleasePlan, ComparesPlacesAsTheUpdaterDoes) {
  const std::vector<ReleaseFile> previous = {
      File(L"", L"App.exe", L"aa", 1), File(L"plugins\\", L"old.dll", L"bb", 1), File(L"", L"same.txt", L"cc", 1),
      File(L"Data/", L"x.bin", L"dd", 1), File(L"", L"gone.txt", L"ee", 1)};
  const std::vector<ReleaseFile> release = {
      File(L"", L"app.exe", L"a1", 1),      // another letter case: the same place, changed
      File(L"", L"same.txt", L"CC", 1),     // digits of either case
      File(L"data\\", L"X.bin", L"dd", 1),  // "/" and "\" are one separator
      File(L"", L"new.txt", L"ff", 1)};
  // The new release comes first; swapped, added and retired files would change places. All sizes
  // are 1, so a difference can come only from the digest. Places are reported as the new release
  // spells them, retired ones as the previous did.
  const ReleaseChanges changes = CompareReleases(release, previous);
  EXPECT_EQ(changes.added, std::vector<std::wstring>{L"new.txt"});
  EXPECT_EQ(changes.changed, std::vector<std::wstring>{L"app.exe"});
  EXPECT_EQ(changes.unchanged, (std::vector<std::wstring>{L"same.txt", L"data\\X.bin"}));
  EXPECT_EQ(changes.retired, (std::vector<std::wstring>{L"plugins\\old.dll", L"gone.txt"}));
  EXPECT_EQ(RetiredPlaces(release, release), std::vector<std::wstring>{});
}

TEST(ReleasePlan, AnUpdateTakesTheCheapestWayForEachFile) {
  const std::vector<ReleaseFile> release = {
      File(L"", L"current.dll", L"c0", 1000, 100),
      File(L"", L"patched.dll", L"p1", 1000, 400, {{L"p0", 30}, {L"px", 5}}),
      File(L"", L"big-patch.dll", L"b1", 1000, 400, {{L"b0", 600}}),  // the compressed file is smaller
      File(L"", L"compressed.dll", L"z1", 1000, 200),
      File(L"", L"plain.jpg", L"j1", 700),
  };
  // Places are in capitals here and in small letters in the release, and C0 stands against c0:
  // neither may matter. plain.jpg is not installed and has no compressed form, so it has to be
  // fetched whole.
  const InstalledDigests installed = {
      {L"CURRENT.DLL", L"C0"}, {L"PATCHED.DLL", L"p0"}, {L"BIG-PATCH.DLL", L"b0"}, {L"COMPRESSED.DLL", L"zz"}};
  const UpdateCost from = CostOfUpdate(release, installed);
  EXPECT_EQ(from.current, 1u);
  EXPECT_EQ(from.patched, 1u);
  EXPECT_EQ(from.byPatch, 30u);  // the patch from exactly the installed version, not the smaller other one
  EXPECT_EQ(from.compressed, 2u);
  // big-patch.dll at 400, less than its patch of 600, and compressed.dll at 200, as no patch
  // starts from zz.
  EXPECT_EQ(from.byCompressed, 600u);
  EXPECT_EQ(from.whole, 1u);
  EXPECT_EQ(from.byWhole, 700u);
  // 30 + 600 + 700; the file that is already current costs nothing.
  EXPECT_EQ(from.total, 1330u);

  const UpdateCost unknown = CostOfUpdate(release, {});
  EXPECT_EQ(unknown.current, 0u);
  EXPECT_EQ(unknown.patched, 0u);
  // With nothing known to be installed no patch has a version to start from, so four files come
  // compressed and plain.jpg whole: 1800 in all.
  EXPECT_EQ(unknown.total, 100u + 400u + 400u + 200u + 700u);
}

}  // namespace
}  // namespace orv::release

// The installed version of each file a version record lists, looked up by the
// file's place: its name and folder, compared as SameValue compares them
// (trimmed, ASCII letters folded). The first entry of a place wins. All texts
// are kept in one block and the places in one open-addressing table, so that a
// record of ten thousand entries costs three allocations, not tens of thousands.
//
// The table's hash is keyed with a secret drawn once per process (SipHash), so
// the names of a record cannot be chosen to crowd into one run of slots and
// make building and lookups quadratic, as they could under a fixed hash.
// A sorted index would have the same guarantee but cost a dozen and more
// string comparisons per lookup where this costs about one.
// Platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orv::manifest {

class FileVersionIndex {
 public:
  struct Entry {
    std::wstring_view fileName;
    std::wstring_view dir;
    std::wstring_view version;  // kept as given
  };

  FileVersionIndex() = default;
  explicit FileVersionIndex(const std::vector<Entry>& entries);

  // The version of the first entry whose place is `fileName` in `dir`.
  std::optional<std::wstring_view> Find(std::wstring_view fileName, std::wstring_view dir) const;

  // The longest run of taken slots in the table: no lookup, of a listed place
  // or another, looks at more slots than this plus one. Small whatever the names.
  std::uint32_t LongestRun() const { return longestRun_; }

 private:
  struct Place {
    std::uint32_t text;  // where its folded name, folded folder and version begin in texts_
    std::uint32_t fileNameLength;
    std::uint32_t dirLength;
    std::uint32_t versionLength;
  };
  // Where `fileName` in `dir` is, or the empty slot where it would go.
  size_t Slot(std::wstring_view fileName, std::wstring_view dir) const;
  bool Holds(const Place& place, std::wstring_view fileName, std::wstring_view dir) const;

  std::vector<wchar_t> texts_;
  std::vector<Place> places_;
  std::vector<std::uint32_t> slots_;  // 0 empty, else an index into places_ plus one
  std::uint32_t longestRun_ = 0;
};

}  // namespace orv::manifest

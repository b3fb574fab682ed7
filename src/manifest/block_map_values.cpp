/*
 * Checks the three block map texts of an entry in a fixed order, presence first, then the size,
 * then the digest, and returns the first problem met.
 */
#include "manifest/block_map_values.h"

#include <algorithm>

#include "base/whole_number.h"

namespace orv::manifest {

BlockMapValuesReading ReadBlockMapValues(std::wstring_view address, std::wstring_view size, std::wstring_view sha256) {
  if (address.empty() && size.empty() && sha256.empty()) return {};
  if (address.empty() || size.empty() || sha256.empty()) {
    return {std::nullopt, L"blockmap, blockmapsize and blockmapsha256 go together: all three or none"};
  }
  const std::optional<std::uint64_t> bytes = ReadWholeNumber(size);
  if (!bytes) return {std::nullopt, L"blockmapsize is not a whole number below 2^50"};
  const bool hex = sha256.size() == 64 && std::all_of(sha256.begin(), sha256.end(), [](wchar_t c) {
                     return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
                   });
  if (!hex) return {std::nullopt, L"blockmapsha256 is not 64 hexadecimal digits"};
  // The address and digest stay views into the caller's text, which must outlive the reading; the
  // address is only known to be non-empty.
  return {BlockMapValues{address, *bytes, sha256}, {}};
}

}  // namespace orv::manifest

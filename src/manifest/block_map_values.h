// The three values of an entry that name its file's block map (blockmap,
// blockmapsize, blockmapsha256): all three or none. Platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::manifest {

struct BlockMapValues {
  std::wstring_view address;  // as downaddress: joined to the base address
  std::uint64_t size = 0;
  std::wstring_view sha256;  // 64 hexadecimal digits
};

struct BlockMapValuesReading {
  std::optional<BlockMapValues> values;  // none when the entry names no map
  std::wstring problem;                  // why the values cannot be used; empty when they can
};

// Reads trimmed values: all three empty is no map; all three given, the
// size a whole number (ReadWholeNumber) and the digest 64 hexadecimal digits,
// is a map; anything else is a problem.
BlockMapValuesReading ReadBlockMapValues(std::wstring_view address, std::wstring_view size, std::wstring_view sha256);

}  // namespace orv::manifest

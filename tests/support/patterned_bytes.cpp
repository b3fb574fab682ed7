#include "support/patterned_bytes.h"

#include "base/block_map.h"
#include "base/byte_source.h"

namespace orv::test {

std::string PatternedBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    // The low bits of this generator repeat after very few steps (bit 0 simply alternates), so
    // each byte comes from bits 16 to 23.
    c = static_cast<char>(state >> 16);
  }
  return bytes;
}

std::string BlockMapOf(const std::string& bytes) {
  MemoryByteSource source(bytes);
  return WriteBlockMap(BuildBlockMap(source, ChooseBlockSize(bytes.size())).value());
}

}  // namespace orv::test

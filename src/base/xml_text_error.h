// A failure found in decoded text, before its position is turned into a byte
// offset of the input.
#pragma once

#include <cstddef>
#include <string>

namespace orv::xml {

struct TextError {
  std::wstring reason;
  size_t unit = 0;  // offset in UTF-16 units of the decoded text
};

}  // namespace orv::xml

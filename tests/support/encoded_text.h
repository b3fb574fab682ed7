// Builds the bytes of a text file in a chosen encoding, for reader fixtures.
#pragma once

#include <string>
#include <string_view>

namespace orv::test {

enum class TextFileForm { kUtf16LeBom, kUtf16BeBom, kUtf8Bom, kUtf8, kGbk };

// The bytes of `text` in the given form, with its byte-order mark where the
// form has one. GBK bytes come from code page 936 whatever the system's is;
// characters without a GBK form fail the calling test.
std::string EncodeTextFile(std::wstring_view text, TextFileForm form);

const char* TextFileFormName(TextFileForm form);

}  // namespace orv::test

// What a manifest must satisfy before orv-release signs it: the updater must
// be able to install every file it lists, and nothing it lists may lead
// outside the installation folder.
#pragma once

#include <string>
#include <vector>

#include "base/xml_reader.h"

namespace orv::release {

struct RuleReport {
  std::vector<std::wstring> problems;  // the manifest is refused
  std::vector<std::wstring> warnings;  // signed all the same
};

// Problems: an entry that cannot be read; a file name or folder the updater
// refuses; an entry the updater would install (a file name and an address,
// not Orv_Update.exe) without `size` and `sha256`; a `size` that is no whole
// number or a `sha256` that is not 64 lower-case hexadecimal digits; block
// map values that are not all three or none, or not a whole number and 64
// lower-case hexadecimal digits; a `retired` value that is not a digest and
// a place the updater takes; no
// `sequence`, or one that is no whole number.
RuleReport CheckReleaseRules(const xml::Document& document);

// True for a whole number the updater reads (ReadWholeNumber: below 2^50).
bool IsSequenceText(std::wstring_view text);
bool IsSizeText(std::wstring_view text);
bool IsSha256Text(std::wstring_view text);

}  // namespace orv::release

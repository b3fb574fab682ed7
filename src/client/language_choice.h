// The user's language choice, kept by the client in "..\OrvData\Orv.ini".
#pragma once

#include <string>

namespace orv::client {

inline constexpr wchar_t kDefaultLanguageName[] = L"chinese.ini";
inline constexpr wchar_t kBlankLanguageFallback[] = L"CHS.ini";

// Section "language", key "name" of `appDir` + "..\OrvData\Orv.ini", as read
// (not trimmed); kDefaultLanguageName when the file, section or key is missing.
// `appDir` ends with a backslash. Never fails.
std::wstring ReadLanguageName(const std::wstring& appDir);

// The language file to load for a name as read: kBlankLanguageFallback when the
// name is blank, kDefaultLanguageName when it is no plain file name of the
// language folder (base/path_rules.h: IsPlainName; no folder, "..", drive,
// stream or device may come in through the client's settings), the name
// unchanged otherwise.
std::wstring ChooseLanguageFile(const std::wstring& readName);

}  // namespace orv::client

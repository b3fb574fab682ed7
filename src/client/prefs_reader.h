// Reads one value from the client's XML settings ("Orv.xml"): the attribute
// `value` of the first element of that name under orv/prefs, trimmed. Every
// problem gives the empty text. Opens, parses and closes the file on each call,
// so it may run on any thread.
#pragma once

#include <string>
#include <string_view>

namespace orv::client {

std::wstring ReadPrefsValue(const std::wstring& path, std::wstring_view element);

}  // namespace orv::client

/*
 * Walks down the parsed settings one level at a time and leaves with the empty text at the first
 * step that finds nothing, so callers cannot tell a missing file from an empty value.
 */
#include "client/prefs_reader.h"

#include "base/text_rules.h"
#include "base/xml_reader.h"
#include "win/whole_file.h"
#include "win/unicode.h"

namespace orv::client {

std::wstring ReadPrefsValue(const std::wstring& path, std::wstring_view element) {
  const std::optional<std::string> bytes = win::ReadWholeFile(path);
  if (!bytes) return std::wstring();
  const xml::ParseResult parsed = xml::ParseDocument(*bytes, win::SystemCodePageDecoder());
  if (!parsed) return std::wstring();
  const std::optional<xml::Node> orv = parsed.Value().Top().FirstChildElement(L"orv");
  if (!orv) return std::wstring();
  const std::optional<xml::Node> prefs = orv->FirstChildElement(L"prefs");
  if (!prefs) return std::wstring();
  const std::optional<xml::Node> item = prefs->FirstChildElement(element);
  if (!item) return std::wstring();
  const std::optional<std::wstring_view> value = item->FindAttribute(L"value");
  // The result is a string of its own, because the view must not outlive the parsed document.
  return value ? Trim(*value) : std::wstring();
}

}  // namespace orv::client

/*
 * Reads the language name and replaces a blank one, so a missing key leads to chinese.ini but a
 * key with a blank value leads to CHS.ini.
 */
#include "client/language_choice.h"

#include "base/text_rules.h"
#include "i18n/language_file.h"

namespace orv::client {

std::wstring ReadLanguageName(const std::wstring& appDir) {
  const i18n::LanguageFile settings = i18n::LanguageFile::Load(appDir + L"..\\OrvData\\Orv.ini");
  return settings.Read(L"language", L"name", kDefaultLanguageName);
}

std::wstring ChooseLanguageFile(const std::wstring& readName) {
  return IsBlank(readName) ? std::wstring(kBlankLanguageFallback) : readName;
}

}  // namespace orv::client

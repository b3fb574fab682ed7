#include "client/language_choice.h"

#include "base/path_rules.h"
#include "base/text_rules.h"
#include "i18n/language_file.h"
#include "win/diagnostic_log.h"

namespace orv::client {

std::wstring ReadLanguageName(const std::wstring& appDir) {
  const i18n::LanguageFile settings = i18n::LanguageFile::Load(appDir + L"..\\OrvData\\Orv.ini");
  return settings.Read(L"language", L"name", kDefaultLanguageName);
}

std::wstring ChooseLanguageFile(const std::wstring& readName) {
  if (IsBlank(readName)) return kBlankLanguageFallback;
  if (!IsPlainName(readName)) {
    win::LogEvent(L"[language] the name \"" + readName + L"\" in OrvData\\Orv.ini is no plain file name of the "
                  L"language folder: " + kDefaultLanguageName + L" is used");
    return kDefaultLanguageName;
  }
  return readName;
}

}  // namespace orv::client

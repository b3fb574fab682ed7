#include "i18n/message_catalogue.h"

#include <array>

#include "base/text_rules.h"

namespace orv::i18n {

std::span<const MessageKey> MessageKeys() {
  using C = MessageCatalogue;
  static constexpr std::array<MessageKey, 34> kKeys = {{
      {L"Pslconnecttoserver", &C::Pslconnecttoserver},
      {L"Pslcheckupdatefile", &C::Pslcheckupdatefile},
      {L"Pslnewversion", &C::Pslnewversion},
      {L"Pslcurrentisnew", &C::Pslcurrentisnew},
      {L"Pslcurrentversion", &C::Pslcurrentversion},
      {L"Pslcurrentnofind", &C::Pslcurrentnofind},
      {L"Psldownloadingfiles", &C::Psldownloadingfiles},
      {L"Psldownloading", &C::Psldownloading},
      {L"PslifclosezeLKAforupdate", &C::PslifclosezeLKAforupdate},
      {L"Pslinformation", &C::Pslinformation},
      {L"Pslupdatestop", &C::Pslupdatestop},
      {L"PslexitzeLKAforupdate", &C::PslexitzeLKAforupdate},
      {L"PslexitzeLKAfail", &C::PslexitzeLKAfail},
      {L"Pslupdatingfiles", &C::Pslupdatingfiles},
      {L"Pslupdatefile", &C::Pslupdatefile},
      {L"Pslupdatefinished", &C::Pslupdatefinished},
      {L"Pslallfilesupdatefinished", &C::Pslallfilesupdatefinished},
      {L"Psldownloadfilefail", &C::Psldownloadfilefail},
      {L"Pslrestartforsuccess", &C::Pslrestartforsuccess},
      {L"Pslifrestartforfinish", &C::Pslifrestartforfinish},
      {L"Psldeletingdir", &C::Psldeletingdir},
      {L"Psldownloadmanifestfail", &C::Psldownloadmanifestfail},
      {L"Psldownloadmanifestnourl", &C::Psldownloadmanifestnourl},
      {L"Pslendmark", &C::Pslendmark},
      {L"Pslelevationrefused", &C::Pslelevationrefused},
      {L"Pslelevationunsafe", &C::Pslelevationunsafe},
      {L"Pslmanifestunverified", &C::Pslmanifestunverified},
      {L"Pslinstanceheld", &C::Pslinstanceheld},
      {L"Pslretiredfile", &C::Pslretiredfile},
      {L"Pslmanifestolder", &C::Pslmanifestolder},
      {L"Pslmanifestexpired", &C::Pslmanifestexpired},
      {L"Pslclientstartfail", &C::Pslclientstartfail},
      {L"Psldiskspace", &C::Psldiskspace},
      {L"Psldiskfull", &C::Psldiskfull},
  }};
  return kKeys;
}

MessageCatalogue LoadMessageCatalogue(const LanguageFile& file) {
  // Starting from the defaults means a key that is not read keeps its default.
  MessageCatalogue catalogue;
  for (const MessageKey& entry : MessageKeys()) {
    // Read returns a string of its own, so the view of the old text is no longer needed when the
    // member is overwritten.
    catalogue.*entry.member = file.Read(kMessageSection, entry.key, catalogue.*entry.member);
  }
  return catalogue;
}

std::wstring ManifestFailureLine(const MessageCatalogue& messages, std::wstring_view url) {
  // A blank URL only reaches here when the profile's server was not reached;
  // a language can say so instead of naming no address.
  if (IsBlank(url)) return messages.Psldownloadmanifestnourl;
  std::wstring line = messages.Psldownloadmanifestfail;
  const size_t at = line.find(L"%s");
  // Both characters of "%s" go; a later "%s", or a percent sign inside the URL, stays as it is.
  if (at != std::wstring::npos) line.replace(at, 2, url);
  return line;
}

std::wstring ValueLine(const MessageCatalogue& messages, std::wstring_view text, std::wstring_view value) {
  std::wstring line;
  line.reserve(text.size() + value.size() + messages.Pslendmark.size());
  // With the built-in texts, Pslcurrentversion and "1.2" give "当前版本为：1.2！".
  line.append(text).append(value).append(messages.Pslendmark);
  return line;
}

std::wstring ReadApplicationTitle(const LanguageFile& file, std::wstring_view currentTitle) {
  return file.Read(kMessageSection, kApplicationTitleKey, currentTitle);
}

}  // namespace orv::i18n

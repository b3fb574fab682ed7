// Sets a form's caption and the captions and hints of its labels and bitmap
// buttons from one section of a language file; a missing key keeps the text.
#pragma once

#include <string_view>

#include "i18n/language_file.h"
#include "win/form.h"

namespace orv::i18n {

void LocalizeForm(win::Form& form, std::wstring_view section, const LanguageFile& file);

}  // namespace orv::i18n

#include "i18n/form_localizer.h"

#include <string>

#include "win/widgets/bitmap_button.h"
#include "win/widgets/label.h"

namespace orv::i18n {

void LocalizeForm(win::Form& form, std::wstring_view section, const LanguageFile& file) {
  try {
    form.SetCaption(file.Read(section, L"Form_caption", form.Caption()));
    if (auto* title = dynamic_cast<win::Label*>(form.FindComponent(L"rzlbltitle"))) title->SetCaption(form.Caption());

    // The first kind that matches decides: labels take a caption, bitmap
    // buttons a caption and then a hint; every other component keeps its texts.
    for (const win::NamedComponent& component : form.Components()) {
      if (auto* label = dynamic_cast<win::Label*>(component.control)) {
        label->SetCaption(file.Read(section, component.name + L".caption", label->Text()));
      } else if (auto* button = dynamic_cast<win::BitmapButton*>(component.control)) {
        button->SetText(file.Read(section, component.name + L".caption", button->Text()));
        button->SetHint(file.Read(section, component.name + L".hint", button->Hint()));
        // A button that shows a glyph only is named by its hint when its caption is empty.
        if (button->GlyphOnly() && button->Text().empty()) button->SetText(button->Hint());
      }
    }
  } catch (...) {
    // Components not reached keep their design texts.
  }
}

}  // namespace orv::i18n

// What form-wide code (text localisation, tests) sees of a form: its caption
// and the components it owns, in the order it owns them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/control.h"

namespace orv::win {

struct NamedComponent {
  std::wstring name;
  Control* control;  // null for components without a window
};

class Form {
 public:
  virtual ~Form() = default;
  virtual std::wstring Caption() const = 0;
  virtual void SetCaption(std::wstring_view caption) = 0;
  virtual const std::vector<NamedComponent>& Components() const = 0;

  Control* FindComponent(std::wstring_view name) const {
    for (const NamedComponent& component : Components()) {
      if (component.name == name) return component.control;
    }
    return nullptr;
  }
};

}  // namespace orv::win

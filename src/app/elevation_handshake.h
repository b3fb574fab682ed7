// How the elevated child knows that the first instance started it and waits
// for it, so that "--elevated-child" typed by hand buys nothing: the parent
// holds a named event whose name carries its process id and a random token,
// and passes the token; the child accepts only when its real parent process
// runs the same executable, began before it, and holds that event.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "win/handle.h"

namespace orv::app {

// The name of the event the parent `parentId` holds for the child `token`.
std::wstring ChildEventName(unsigned long parentId, std::wstring_view token);

// The parent's side: the token and its event, held while the child runs.
// UI thread of the first instance, before its window.
class ChildInvitation {
 public:
  ChildInvitation();
  // False when no random token or no event could be made: no child is started.
  bool Valid() const { return event_.Valid(); }
  const std::wstring& Token() const { return token_; }

 private:
  std::wstring token_;
  win::KernelHandle event_;
};

// The child's side. `process` is the parent, opened to read its token and
// wait on it; empty when the child is not one, and `reason` then says why.
struct ElevatedParent {
  win::KernelHandle process;
  unsigned long id = 0;
  std::wstring reason;
};
ElevatedParent VerifyElevatedParent(std::wstring_view token);

}  // namespace orv::app

// The task-bar button's progress through the shell's ITaskbarList3.
//
// The shell takes these calls only once it has created the window's button,
// which it announces with the registered message TaskbarButtonCreated (again
// after the shell restarts). The window passes that on as ButtonCreated. COM
// is joined and the shell's object created only once the button exists and
// there is progress to show, so that a window that never shows any loads no
// COM at all (under Wine the announcement comes while the window is being
// shown, and loading COM then delays it). Until then, and wherever
// the shell has no such object or refuses a call (as under Wine), the calls
// only remember what to show and nothing fails. UI thread only.
#pragma once

#include <windows.h>

#include <optional>

#include "win/com_pointer.h"
#include "win/taskbar_progress.h"

struct ITaskbarList3;

namespace orv::win {

// The registered message by which the shell announces a window's button.
UINT TaskbarButtonCreatedMessage();

class TaskbarList : public TaskbarProgress {
 public:
  // Lets the shell's announcement through to `window` also when this process
  // runs with higher rights than the shell.
  explicit TaskbarList(HWND window);
  ~TaskbarList() override;

  void SetState(ProgressState state) override;
  void SetValue(std::uint64_t done, std::uint64_t total) override;
  void ButtonCreated() override;

  // True once the shell's object exists.
  bool Connected() const { return list_.Valid(); }

 private:
  // Creates the shell's object once the button exists and a state is to be shown.
  void ConnectWhenNeeded();
  void Show();

  HWND window_;
  ProgressState state_ = ProgressState::kNone;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  bool buttonExists_ = false;
  // Tried for the current button, whether or not the shell's object came.
  bool connectTried_ = false;
  // Declared before the pointer, so that the pointer is released first.
  std::optional<ComApartment> com_;
  ComPointer<ITaskbarList3> list_;
};

}  // namespace orv::win

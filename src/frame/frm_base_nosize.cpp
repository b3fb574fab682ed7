/*
 * Turns the resizable frame into a fixed one by overriding its mouse handlers. The base still
 * connects every edge image, but the empty overrides end the event there, so no size command
 * starts and no sizing cursor is set.
 */
#include "frame/frm_base_nosize.h"

namespace orv::frame {

// Both values must be set before Create, which takes the window's size from the design size.
Tfrmbasenosize::Tfrmbasenosize() {
  SetDesignSize(347, 240);
  SetBackgroundColour(::GetSysColor(COLOR_BTNFACE));
}

void Tfrmbasenosize::imgrbMouseDown(int, int) {}
void Tfrmbasenosize::imgrbMouseMove(int, int) {}
void Tfrmbasenosize::imglbMouseDown(int, int) {}
void Tfrmbasenosize::imglbMouseMove(int, int) {}
void Tfrmbasenosize::imgbuttomMouseDown(int, int) {}
void Tfrmbasenosize::imgbuttomMouseMove(int, int) {}
void Tfrmbasenosize::imgrightMouseDown(int, int) {}
void Tfrmbasenosize::imgrightMouseMove(int, int) {}
void Tfrmbasenosize::imgleftMouseDown(int, int) {}
void Tfrmbasenosize::imgleftMouseMove(int, int) {}
void Tfrmbasenosize::imgrtMouseDown(int, int) {}
void Tfrmbasenosize::imgrtMouseMove(int, int) {}
void Tfrmbasenosize::imgltMouseDown(int, int) {}
void Tfrmbasenosize::imgltMouseMove(int, int) {}
// The whole banner picture moves the window, its corners included.
void Tfrmbasenosize::ImgtopMouseDown(int, int) { StartSystemCommand(command::kMove); }
void Tfrmbasenosize::ImgtopMouseMove(int, int) {}

}  // namespace orv::frame

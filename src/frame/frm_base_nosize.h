// The fixed-size frame: the border strips and corner pieces react neither to
// presses nor to the pointer; only the banner picture and the title move the
// window.
#pragma once

#include "frame/frm_base.h"

namespace orv::frame {

class Tfrmbasenosize : public Tfrmbase {
 public:
  Tfrmbasenosize();

  void imgrbMouseDown(int x, int y) override;
  void imgrbMouseMove(int x, int y) override;
  void imglbMouseDown(int x, int y) override;
  void imglbMouseMove(int x, int y) override;
  void imgbuttomMouseDown(int x, int y) override;
  void imgbuttomMouseMove(int x, int y) override;
  void imgrightMouseDown(int x, int y) override;
  void imgrightMouseMove(int x, int y) override;
  void imgleftMouseDown(int x, int y) override;
  void imgleftMouseMove(int x, int y) override;
  void imgrtMouseDown(int x, int y) override;
  void imgrtMouseMove(int x, int y) override;
  void imgltMouseDown(int x, int y) override;
  void imgltMouseMove(int x, int y) override;
  void ImgtopMouseDown(int x, int y) override;
  void ImgtopMouseMove(int x, int y) override;

 protected:
  const wchar_t* WindowClassName() const override { return L"Tfrmbasenosize"; }
};

}  // namespace orv::frame

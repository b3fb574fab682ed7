/*
 * Creates the fixed-size and the resizable frame as real windows, sends them mouse messages and
 * reads back their layout, region and cursors. Presses that would start a move or size go through
 * StartSystemCommand, which RecordingFrame overrides, so a test can read the command numbers from
 * its list. Window shapes are compared by RegionIs, which builds the expected rounded region and
 * looks for any difference. The tests that send presses one after another empty the list where an
 * earlier press would otherwise count.
 */
#include <gtest/gtest.h>

#include <vector>

#include "frame/frm_base.h"
#include "frame/frm_base_nosize.h"
#include "support/message_pump.h"
#include "win/handle.h"

namespace orv::test {
namespace {

// Records the system commands instead of running the system's move or size loop.
template <typename Frame>
class RecordingFrame : public Frame {
 public:
  std::vector<unsigned> commands;

 protected:
  // The base is not called: the system's loop would not return until the mouse button is released,
  // and the test sends no release.
  void StartSystemCommand(unsigned command) override { commands.push_back(command); }
};

// The caller passes one more than the client size, so a client area of 347 by 249 is compared with
// 348 and 250. A window without a region gives false.
bool RegionIs(HWND window, int right, int bottom) {
  // GetWindowRgn copies into a region that must already exist, so an empty one is made first.
  win::RegionHandle actual(::CreateRectRgn(0, 0, 0, 0));
  if (::GetWindowRgn(window, actual.Get()) == ERROR) return false;
  win::RegionHandle expected(::CreateRoundRectRgn(0, 0, right, bottom, 5, 5));
  // Two regions are the same when nothing lies in exactly one of them.
  win::RegionHandle difference(::CreateRectRgn(0, 0, 0, 0));
  // CombineRgn overwrites its target and returns NULLREGION for an empty result. A failed call
  // returns ERROR, which is another value, so it counts as different.
  return ::CombineRgn(difference.Get(), actual.Get(), expected.Get(), RGN_XOR) == NULLREGION;
}

TEST(Frame, FixedSizeFrameRegionCloseButtonAndTitle) {
  RecordingFrame<frame::Tfrmbasenosize> frame;
  ASSERT_TRUE(frame.Create());
  EXPECT_EQ(frame.ClientWidth(), 347);
  EXPECT_EQ(frame.ClientHeight(), 240);
  EXPECT_EQ(frame.rzlbltitle.Text(), L"Orv2010");
  // Grows the height from 240 to 249, so the region and bounds below must come from the resize and
  // not from the creation.
  frame.SetClientSize(347, 249);
  EXPECT_TRUE(RegionIs(frame.Handle(), 348, 250));
  EXPECT_FALSE(RegionIs(frame.Handle(), 347, 249)) << "the comparison sees a one-pixel difference";
  EXPECT_EQ(frame.Rzsbtnclose.GetBounds().x, 304);
  EXPECT_EQ(frame.Rzsbtnclose.GetBounds().y, 1);
  EXPECT_EQ(frame.Rzsbtnclose.GetBounds().width, 36);
  EXPECT_EQ(frame.Rzsbtnclose.GetBounds().height, 17);
  const win::Bounds left = frame.imgleft.GetBounds();
  EXPECT_EQ(left.y, 29);
  // The left edge runs between the banner of 29 and the bottom edge of 2, which leaves 218. The
  // right edge starts at 347 - 2 and the bottom one at 249 - 2.
  EXPECT_EQ(left.height, 249 - 31);
  EXPECT_EQ(frame.imgright.GetBounds().x, 345);
  EXPECT_EQ(frame.pnlbuttombase.GetBounds().y, 247);
  EXPECT_EQ(frame.Imgtop.GetBounds().width, 343);
}

TEST(Frame, ResizableFrameRenewsRegionAndMovesCloseButton) {
  RecordingFrame<frame::Tfrmbase> frame;
  ASSERT_TRUE(frame.Create());
  EXPECT_EQ(frame.ClientWidth(), 425);
  EXPECT_EQ(frame.ClientHeight(), 381);
  EXPECT_TRUE(RegionIs(frame.Handle(), 426, 382));
  frame.SetClientSize(500, 300);
  EXPECT_TRUE(RegionIs(frame.Handle(), 501, 301));
  // 500 - 43: the button keeps the distance to the right edge that it has in the fixed-size frame,
  // 347 - 304.
  EXPECT_EQ(frame.Rzsbtnclose.GetBounds().x, 457);
}

TEST(Frame, PressesOnTheImagesOfTheResizableFrame) {
  RecordingFrame<frame::Tfrmbase> frame;
  ASSERT_TRUE(frame.Create());
  struct Case {
    win::ImageControl& image;
    UINT button;
    int x, y;
    unsigned command;
  };
  // Read from the control, so the points for the right corner and the middle follow the real
  // width.
  const int bottomWidth = frame.imgbuttom.GetBounds().width;
  const Case cases[] = {
      {frame.Imgtop, WM_LBUTTONDOWN, 3, 2, 0xF004},
      {frame.Imgtop, WM_LBUTTONDOWN, 10, 2, 0xF003},
      {frame.Imgtop, WM_LBUTTONDOWN, 10, 10, 0xF012},
      {frame.Imgtop, WM_RBUTTONDOWN, 10, 10, 0xF012},
      {frame.Imgtop, WM_MBUTTONDOWN, 3, 2, 0xF004},
      {frame.imgleft, WM_LBUTTONDOWN, 1, 100, 0xF001},
      {frame.imgright, WM_LBUTTONDOWN, 0, 100, 0xF002},
      {frame.imgbuttom, WM_LBUTTONDOWN, bottomWidth - 2, 1, 0xF008},
      {frame.imgbuttom, WM_LBUTTONDOWN, bottomWidth / 2, 1, 0xF006},
      {frame.imgbuttom, WM_LBUTTONDOWN, 3, 1, 0xF007},
  };
  for (const Case& c : cases) {
    frame.commands.clear();
    ::SendMessageW(c.image.Handle(), c.button, 0, MAKELPARAM(c.x, c.y));
    // An assertion, because the next line reads the first element. More than one command for a
    // press is an error as well.
    ASSERT_EQ(frame.commands.size(), 1u) << c.x << "," << c.y;
    EXPECT_EQ(frame.commands[0], c.command) << c.x << "," << c.y;
  }
  // Pointer moves set the image's sizing cursor.
  ::SendMessageW(frame.imgleft.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(1, 50));
  EXPECT_EQ(frame.imgleft.Cursor(), ::LoadCursorW(nullptr, IDC_SIZEWE));
  ::SendMessageW(frame.Imgtop.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
  // Null means that the image sets no cursor of its own here, away from the edges.
  EXPECT_EQ(frame.Imgtop.Cursor(), nullptr);
  // The title label moves the window wherever it is pressed.
  frame.commands.clear();
  ::SendMessageW(frame.rzlbltitle.Handle(), WM_LBUTTONDOWN, 0, MAKELPARAM(1, 1));
  EXPECT_EQ(frame.commands, (std::vector<unsigned>{0xF012}));
}

TEST(Frame, FixedSizeFrameOnlyMovesByTheBanner) {
  RecordingFrame<frame::Tfrmbasenosize> frame;
  ASSERT_TRUE(frame.Create());
  // On the resizable frame presses on the side and bottom images start a command; here neither
  // presses nor pointer moves may have an effect.
  win::ImageControl* inert[] = {&frame.imglt, &frame.imgrt, &frame.imgleft, &frame.imgright,
                                &frame.imgbuttom, &frame.imglb, &frame.imgrb};
  for (win::ImageControl* image : inert) {
    ::SendMessageW(image->Handle(), WM_LBUTTONDOWN, 0, MAKELPARAM(0, 0));
    ::SendMessageW(image->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(0, 0));
    EXPECT_EQ(image->Cursor(), nullptr);
  }
  EXPECT_TRUE(frame.commands.empty());
  ::SendMessageW(frame.Imgtop.Handle(), WM_LBUTTONDOWN, 0, MAKELPARAM(2, 2));
  // A press at 3,2 on the resizable frame gives another command, so the fixed-size frame must not
  // tell its corner apart.
  EXPECT_EQ(frame.commands, (std::vector<unsigned>{0xF012})) << "even its top-left corner moves";
}

}  // namespace
}  // namespace orv::test

/*
 * Checks which command and cursor a point on one of the window's edge images gives. Each row hands
 * an image, a point measured from that image's own corner and the image's size to EdgeActionAt,
 * then compares both fields of the answer. The loop carries nothing from one row to the next.
 */
#include <gtest/gtest.h>

#include "frame/frame_bands.h"

namespace orv::frame {
namespace {

using enum EdgeImage;
using enum SizingCursor;

TEST(FrameBands, EveryRowOfTheTable) {
  // Images as in a 347 x 249 window: banner pieces 29 high, strips 2 thick.
  struct Case {
    EdgeImage image;
    int x, y, w, h;
    unsigned command;
    SizingCursor cursor;
  };
  // The sizes follow from the window: 343 is 347 - 2 - 2, and 218 is 249 - 29 - 2. Several points
  // sit on either side of a band's end: on the bottom strip x = 338 still gives 0xF006, while x =
  // 339, four short of 343, gives 0xF008. The top piece is not symmetric: x = 3 can give a corner
  // command, but x = 340 gives plain 0xF003.
  const Case cases[] = {
      {kTopLeft, 0, 0, 2, 29, 0xF004, kSizeNWSE},  {kTopLeft, 1, 10, 2, 29, 0xF001, kSizeWE},
      {kTop, 3, 2, 343, 29, 0xF004, kSizeNWSE},    {kTop, 4, 20, 343, 29, 0xF001, kSizeWE},
      {kTop, 10, 2, 343, 29, 0xF003, kSizeNS},     {kTop, 10, 10, 343, 29, 0xF012, kDefault},
      {kTop, 5, 4, 343, 29, 0xF003, kSizeNS},      {kTop, 340, 4, 343, 29, 0xF003, kSizeNS},
      {kTopRight, 1, 2, 2, 29, 0xF005, kSizeNESW}, {kTopRight, 0, 20, 2, 29, 0xF002, kSizeWE},
      {kLeft, 1, 100, 2, 218, 0xF001, kSizeWE},    {kRight, 0, 100, 2, 218, 0xF002, kSizeWE},
      {kBottomLeft, 0, 1, 2, 2, 0xF007, kSizeNESW}, {kBottomRight, 1, 1, 2, 2, 0xF008, kSizeNWSE},
      {kBottom, 341, 1, 343, 2, 0xF008, kSizeNWSE}, {kBottom, 170, 1, 343, 2, 0xF006, kSizeNS},
      {kBottom, 3, 1, 343, 2, 0xF007, kSizeNESW},  {kBottom, 4, 1, 343, 2, 0xF007, kSizeNESW},
      {kBottom, 338, 1, 343, 2, 0xF006, kSizeNS},  {kBottom, 339, 1, 343, 2, 0xF008, kSizeNWSE},
      // Bands of a larger image, where the rows that need a second band show.
      {kBottom, 100, 0, 343, 20, 0xF012, kDefault}, {kBottom, 340, 0, 343, 20, 0xF002, kSizeWE},
      {kBottom, 2, 0, 343, 20, 0xF001, kSizeWE},   {kBottomLeft, 10, 19, 20, 20, 0xF006, kSizeNS},
      {kBottomLeft, 1, 5, 20, 20, 0xF001, kSizeWE}, {kBottomLeft, 10, 5, 20, 20, 0xF012, kDefault},
      {kBottomRight, 10, 19, 20, 20, 0xF006, kSizeNS}, {kBottomRight, 19, 5, 20, 20, 0xF002, kSizeWE},
      {kBottomRight, 5, 5, 20, 20, 0xF012, kDefault}, {kTopRight, 5, 10, 20, 20, 0xF012, kDefault},
      {kTopRight, 5, 1, 20, 20, 0xF003, kSizeNS},  {kLeft, 6, 10, 20, 20, 0xF012, kDefault},
      {kRight, 14, 10, 20, 20, 0xF012, kDefault},  {kRight, 16, 10, 20, 20, 0xF002, kSizeWE},
  };
  for (const Case& c : cases) {
    const EdgeAction action = EdgeActionAt(c.image, c.x, c.y, c.w, c.h);
    // Image number and point together identify the failing row.
    EXPECT_EQ(action.command, c.command) << static_cast<int>(c.image) << " at " << c.x << "," << c.y;
    EXPECT_EQ(action.cursor, c.cursor) << static_cast<int>(c.image) << " at " << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace orv::frame

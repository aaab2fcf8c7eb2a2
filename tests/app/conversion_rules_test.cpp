// The checks Make GIF runs on its values before the first frame: what the GIF holds, a crop with
// no pixel of the frame, a range without a frame at its step; each message names its field.
#include "app/conversion_rules.h"

#include <gtest/gtest.h>

using namespace clipsmith;

namespace {

// A 640 x 480 source, crop and resize off, at the defaults: what a fresh window uses.
TJobValues Fresh() {
  TJobValues v;
  v.SourceWidth = 640;
  v.SourceHeight = 480;
  v.GIFWidth = 640;
  v.GIFHeight = 480;
  v.Loops = 0;
  v.Delay = 100;
  v.FrameStep = 2;
  v.RangeMs = 1000;
  v.FrameTime = 400000;  // 25 frames a second
  return v;
}

TJobValues Crop(int x, int y, int w, int h) {
  TJobValues v = Fresh();
  v.Crop = true;
  v.CropLeft = x, v.CropTop = y, v.CropWidth = w, v.CropHeight = h;
  v.GIFWidth = w, v.GIFHeight = h;
  return v;
}

}  // namespace

TEST(ConversionRules, EachValueAtAndPastItsLimits) {
  struct TCase {
    const char* Name;
    TJobValues Values;
    std::string Message;  // "" : usable
  };
  auto with = [](auto change) {
    TJobValues v = Fresh();
    change(v);
    return v;
  };
  const TCase cases[] = {
      {"the defaults", Fresh(), ""},
      {"crop 1 x 1", Crop(0, 0, 1, 1), ""},
      {"crop 65535 wide", Crop(0, 0, 65535, 10), ""},
      {"crop 0 wide", Crop(0, 0, 0, 10), "The crop Width must lie in 1..65535 pixels, not 0."},
      {"crop 65536 high", Crop(0, 0, 10, 65536), "The crop Height must lie in 1..65535 pixels, not 65536."},
      {"crop -3 wide", Crop(0, 0, -3, 10), "The crop Width must lie in 1..65535 pixels, not -3."},
      {"crop at -1 left", Crop(-1, 0, 10, 10), "From Left must lie in 0..2147483647 pixels, not -1."},
      {"crop at -1 top", Crop(0, -1, 10, 10), "Top must lie in 0..2147483647 pixels, not -1."},
      {"crop at the last pixel", Crop(639, 479, 100, 100), ""},
      {"crop from the right edge", Crop(640, 0, 10, 10),
       "The crop rectangle 640,0,10,10 lies wholly outside the 640 x 480 frame: nothing of the video would be in the "
       "GIF."},
      {"crop below the frame", Crop(0, 480, 10, 10),
       "The crop rectangle 0,480,10,10 lies wholly outside the 640 x 480 frame: nothing of the video would be in the "
       "GIF."},
      {"crop off: its fields are not read", with([](TJobValues& v) { v.CropWidth = 0, v.CropLeft = -5; }), ""},
      {"GIF 1 x 1", with([](TJobValues& v) { v.Resize = true, v.GIFWidth = v.GIFHeight = 1; }), ""},
      {"GIF 0 wide", with([](TJobValues& v) { v.Resize = true, v.GIFWidth = 0; }),
       "GIF Width must lie in 1..65535 pixels, not 0."},
      {"GIF 65536 high", with([](TJobValues& v) { v.Resize = true, v.GIFHeight = 65536; }),
       "GIF Height must lie in 1..65535 pixels, not 65536."},
      {"no frame size and nothing typed",
       with([](TJobValues& v) { v.SourceWidth = v.SourceHeight = v.GIFWidth = v.GIFHeight = 0; }),
       "The video's frame size could not be read (0 x 0): tick Resize and type the GIF's size."},
      {"loop 65536", with([](TJobValues& v) { v.Loops = 65536; }), ""},
      {"loop 65537", with([](TJobValues& v) { v.Loops = 65537; }),
       "Loop must lie in 0..65536, not 65537. A GIF holds no larger loop count; 0 loops forever."},
      {"loop -1", with([](TJobValues& v) { v.Loops = -1; }),
       "Loop must lie in 0..65536, not -1. A GIF holds no larger loop count; 0 loops forever."},
      {"delay 655359", with([](TJobValues& v) { v.Delay = 655359; }), ""},
      {"delay 655360", with([](TJobValues& v) { v.Delay = 655360; }),
       "Frame Delay must lie in 0..655359 milliseconds, not 655360. A GIF holds no longer delay."},
      {"delay 0", with([](TJobValues& v) { v.Delay = 0; }), ""},
      {"step 99999 over a second", with([](TJobValues& v) { v.FrameStep = 99999; }), NoFrameInRangeText(99999)},
      // The first field in the panel's order is named.
      {"crop and loop both wrong",
       with([](TJobValues& v) { v.Crop = true, v.CropWidth = 0, v.CropHeight = 10, v.Loops = 70000; }),
       "The crop Width must lie in 1..65535 pixels, not 0."},
  };
  for (const TCase& c : cases) EXPECT_EQ(CheckJobValues(c.Values), c.Message) << c.Name;
}

// The first frame taken is the step-th after the one shown at the start mark; a range is refused
// before the start only when it is shorter than half of the (step - 1) frame times that need.
TEST(ConversionRules, ARangeWithoutAFrameAtItsStep) {
  struct TCase {
    int Step;
    std::int64_t RangeMs, FrameTime;
    bool NoFrame;
  };
  const TCase cases[] = {
      {2, 20, 400000, true},
      {2, 21, 400000, false},
      {1, 1, 400000, false},
      {0, 1, 400000, false},
      {-3, 1, 400000, false},
      {3, 40, 400000, true},
      {3, 41, 400000, false},
      {2, 1, 0, false},
      {99999, 4000, 400000, true},
      {2147483647, 3600000, 400000, true},
      // A frame time read from a damaged file.
      {2147483647, 3600000, std::int64_t(1) << 62, true},
      {2, 3600000, std::int64_t(1) << 62, true},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(RangeGivesNoFrame(c.Step, c.RangeMs, c.FrameTime), c.NoFrame)
        << "step " << c.Step << ", " << c.RangeMs << " ms, frame time " << c.FrameTime;
}

// The command line's crop rule is the same: a rectangle with any pixel of the frame is kept.
TEST(ConversionRules, CropWhollyOutside) {
  EXPECT_FALSE(CropWhollyOutside(0, 0, 1, 1, 64, 48));
  EXPECT_FALSE(CropWhollyOutside(63, 47, 65535, 65535, 64, 48));
  EXPECT_TRUE(CropWhollyOutside(64, 0, 1, 1, 64, 48));
  EXPECT_TRUE(CropWhollyOutside(0, 48, 1, 1, 64, 48));
  EXPECT_TRUE(CropWhollyOutside(-10, 0, 10, 10, 64, 48));
  EXPECT_FALSE(CropWhollyOutside(-10, 0, 11, 10, 64, 48));
  EXPECT_EQ(CropOutsideText(64, 0, 10, 10, 64, 48),
            "the crop rectangle 64,0,10,10 lies wholly outside the 64 x 48 frame");
}

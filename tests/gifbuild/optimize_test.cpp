// Frames written as what they change must show exactly what the whole frames show, at every
// moment, in a decoder we did not write, and in our own reader.
#include <gtest/gtest.h>

#include <functional>

#include "gif/gif_extensions.h"
#include "giflib_decode.h"
#include "gifbuild/gif_builder.h"
#include "graphics/stream.h"

using namespace clipsmith;
using namespace clipsmith::testing;

namespace {

constexpr int kW = 48, kH = 30;

// A textured background, as a screen or a photo has, so that dithering has work to do.
TColor Background(int x, int y) {
  return RGBColor(std::uint8_t(x * 5 + y * 3), std::uint8_t(120 + ((x * y) % 37)), std::uint8_t(200 - y * 4));
}

using TPaint = std::function<TColor(int x, int y, int k)>;

struct TClip {
  const char* Name;
  int Frames;
  std::uint32_t DelayMs;
  TPaint Paint;
};

TBitmap Frame(const TPaint& paint, int k) {
  TBitmap b(kW, kH, TPixelFormat::pfDevice);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) b.SetPixel(x, y, paint(x, y, k));
  return b;
}

const TClip kClips[] = {
    {"static", 7, 100, [](int x, int y, int) { return Background(x, y); }},
    {"moving block", 9, 80,
     [](int x, int y, int k) {
       const bool block = x >= 3 + 4 * k && x < 11 + 4 * k && y >= 10 && y < 18;
       return block ? RGBColor(250, 30, 30) : Background(x, y);
     }},
    {"blinking cursor, two frames on, two off", 10, 50,
     [](int x, int y, int k) {
       const bool cursor = (k / 2) % 2 == 0 && x >= 30 && x < 32 && y >= 4 && y < 12;
       const bool text = y >= 4 && y < 12 && x < 28 && (x % 4 != 3) && ((x * 7 + y * 3) % 5 < 3);
       return cursor || text ? RGBColor(230, 230, 230) : RGBColor(20, 24, 30);
     }},
    {"identical for longer than the delay field holds", 4, 655350,
     [](int x, int y, int) { return Background(x, y); }},
    {"identical but quicker than browsers show", 4, 10, [](int x, int y, int) { return Background(x, y); }},
    {"every pixel changes", 5, 40,
     [](int x, int y, int k) { return RGBColor(std::uint8_t(x * 5 + k * 40), std::uint8_t(y * 8 + k * 20), std::uint8_t(k * 50)); }},
    {"back and forth", 6, 30,
     [](int x, int y, int k) { return k % 2 ? RGBColor(10, 200, 10) : Background(x, y); }},
    // Colours the first frame lacks come and go: small frames in the first frame's colours
    // (the file's global table), others with tables of their own, over the same screen.
    {"colours that come and go", 12, 40,
     [](int x, int y, int k) {
       static const TColor kInk[] = {RGBColor(20, 24, 30), RGBColor(250, 200, 0), RGBColor(230, 230, 230),
                                     RGBColor(0, 90, 250)};
       const bool text = y >= 4 && y < 12 && x < 28 && (x % 4 != 3) && ((x * 7 + y * 3) % 5 < 3);
       const bool mark = x >= 4 * k && x < 4 * k + 3 && y >= 20 && y < 24;
       return mark ? kInk[(k * 3) % 4] : text ? RGBColor(230, 230, 230) : RGBColor(20, 24, 30);
     }},
};

std::vector<std::uint8_t> Build(const TClip& clip, bool optimize, bool ahead, bool gray = false) {
  TSkGIF gif;
  gif.ReduceAhead = ahead;
  gif.Optimize = optimize;
  gif.SetGrayScale(gray);
  gif.Loops = 0;
  gif.Delay = clip.DelayMs;
  for (int k = 0; k < clip.Frames; ++k) gif.AddFrame(Frame(clip.Paint, k));
  gif.Flush();
  TMemoryStream m;
  gif.FGIFImg->SaveToStream(m);
  return m.Bytes();
}

int FrameCount(const std::vector<std::uint8_t>& bytes) { return int(DecodeWithGiflib(bytes).Frames.size()); }

}  // namespace

TEST(Optimize, ShowsWhatTheWholeFramesShowAtEveryMoment) {
  for (const TClip& clip : kClips) {
    for (bool gray : {false, true}) {
      SCOPED_TRACE(std::string(clip.Name) + (gray ? ", grey" : ""));
      const auto plain = Build(clip, false, true, gray);
      const auto optimized = Build(clip, true, true, gray);
      const DecodedGif a = DecodeWithGiflib(plain), b = DecodeWithGiflib(optimized);
      ASSERT_TRUE(a.Ok) << a.Error;
      ASSERT_TRUE(b.Ok) << b.Error;
      EXPECT_EQ(b.ScreenWidth, kW);
      EXPECT_EQ(b.ScreenHeight, kH);
      const auto shownA = ShownTimeline(a), shownB = ShownTimeline(b);
      ASSERT_EQ(shownA.size(), shownB.size());
      for (std::size_t i = 0; i < shownA.size(); ++i) {
        EXPECT_EQ(shownA[i].Delay, shownB[i].Delay) << "picture " << i;
        EXPECT_TRUE(shownA[i].Pixels == shownB[i].Pixels) << "picture " << i;
      }
      EXPECT_LE(optimized.size(), plain.size());
      // Reducing on the workers or in turn gives the same bytes, as without the option.
      EXPECT_TRUE(Build(clip, true, false, gray) == optimized);
    }
  }
}

TEST(Optimize, FramesMergeWithinTheDelayField) {
  // 7 identical frames of 10 hundredths: one frame of 70.
  const auto still = DecodeWithGiflib(Build(kClips[0], true, true));
  ASSERT_EQ(still.Frames.size(), 1u);
  EXPECT_EQ(ShownTimeline(still)[0].Delay, 70);
  // 65535 hundredths each: nothing can be added, so every frame stands, the later ones a
  // single pixel drawn again.
  const auto longRun = DecodeWithGiflib(Build(kClips[3], true, true));
  ASSERT_EQ(longRun.Frames.size(), 4u);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(longRun.Frames[i].Width * longRun.Frames[i].Height, 1);
  // 1 hundredth each: kept as they come.
  EXPECT_EQ(FrameCount(Build(kClips[4], true, true)), 4);
  // The cursor: on, on, off, off, ...: pairs merge into 5 frames.
  EXPECT_EQ(FrameCount(Build(kClips[2], true, true)), 5);
}

TEST(Optimize, LaterFramesAreCutToTheChangeAndEveryFrameIsLeftInPlace) {
  const auto gif = DecodeWithGiflib(Build(kClips[2], true, true));
  ASSERT_TRUE(gif.Ok);
  ASSERT_GE(gif.Frames.size(), 2u);
  EXPECT_EQ(gif.Frames[0].Width, kW);
  EXPECT_EQ(gif.Frames[0].Height, kH);
  for (std::size_t i = 1; i < gif.Frames.size(); ++i) {
    // The cursor's 2 x 8 pixels (dithering may reach a little beyond it).
    EXPECT_LT(gif.Frames[i].Width * gif.Frames[i].Height, kW * kH / 4) << i;
  }
  for (const DecodedFrame& f : gif.Frames) {
    // The table holds only what the frame uses: the cursor clip has two colours.
    EXPECT_LE(f.LocalColors.size(), 4u * 3u);
    bool gce = false;
    for (const DecodedExtension& e : f.Extensions)
      if (e.Function == 0xF9) {
        gce = true;
        EXPECT_EQ((e.Bytes[0] >> 2) & 7, 1) << "do not dispose";
      }
    EXPECT_TRUE(gce);
  }
}

TEST(Optimize, OurReaderReadsWhatGiflibReads) {
  for (const TClip& clip : kClips) {
    SCOPED_TRACE(clip.Name);
    const auto bytes = Build(clip, true, true);
    const DecodedGif theirs = DecodeWithGiflib(bytes);
    TGIFImage ours;
    TMemoryStream in(bytes);
    ours.LoadFromStream(in);
    ASSERT_EQ(ours.Images().Count(), int(theirs.Frames.size()));
    for (int i = 0; i < ours.Images().Count(); ++i) {
      TGIFFrame& f = *ours.Images()[i];
      const DecodedFrame& g = theirs.Frames[std::size_t(i)];
      EXPECT_EQ(f.Left(), g.Left);
      EXPECT_EQ(f.Top(), g.Top);
      ASSERT_EQ(f.Width() * f.Height(), int(g.Pixels.size()));
      EXPECT_TRUE(std::equal(g.Pixels.begin(), g.Pixels.end(), f.Data()));
      ASSERT_NE(f.GraphicControlExtension(), nullptr);
      EXPECT_EQ(f.GraphicControlExtension()->Disposal(), TDisposalMethod::dmNoDisposal);
    }
  }
}

TEST(Optimize, SmallFramesInTheFirstFramesColoursShareItsTable) {
  // The cursor clip: the first frame's two colours become the global table, and the cursor's
  // frames, in those colours, use it instead of tables of their own.
  const auto bytes = Build(kClips[2], true, true);
  const DecodedGif gif = DecodeWithGiflib(bytes);
  ASSERT_TRUE(gif.Ok) << gif.Error;
  EXPECT_FALSE(gif.GlobalColors.empty());
  ASSERT_GE(gif.Frames.size(), 2u);
  for (std::size_t i = 0; i < gif.Frames.size(); ++i) EXPECT_TRUE(gif.Frames[i].LocalColors.empty()) << i;
  // Where colours the first frame lacks come, frames take tables of their own again.
  const DecodedGif mixed = DecodeWithGiflib(Build(kClips[7], true, true));
  ASSERT_TRUE(mixed.Ok) << mixed.Error;
  int own = 0;
  for (const DecodedFrame& f : mixed.Frames) own += !f.LocalColors.empty();
  EXPECT_GT(own, 0);
  EXPECT_LT(own, int(mixed.Frames.size()));
  // Without the option nothing changes: every frame has its own table and no global one.
  const DecodedGif plain = DecodeWithGiflib(Build(kClips[2], false, true));
  EXPECT_TRUE(plain.GlobalColors.empty());
  for (const DecodedFrame& f : plain.Frames) EXPECT_FALSE(f.LocalColors.empty());
}

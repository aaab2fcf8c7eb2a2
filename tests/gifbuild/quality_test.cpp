// GIFs made at a chosen quality: read by a decoder we did not write at every level, the same
// bytes however the frames are reduced, still pictures written once, and the top level as
// close to a picture of few colours as the eye can tell.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "giflib_decode.h"
#include "gifbuild/gif_builder.h"
#include "graphics/stream.h"

using namespace clipsmith;
using namespace clipsmith::testing;

namespace {

constexpr int kW = 56, kH = 34;

using TPaint = std::function<TColor(int x, int y, int k)>;

struct TClip {
  const char* Name;
  int Frames;
  TPaint Paint;
};

// Many colours, as video frames have.
TColor Photo(int x, int y) {
  return RGBColor(std::uint8_t(x * 4 + y * 2), std::uint8_t(90 + ((x * y) % 61)), std::uint8_t(220 - y * 5));
}

// The same picture a level lighter or darker here and there from frame to frame, as a still
// scene comes out of a video decoder.
TColor NoisyPhoto(int x, int y, int k) {
  const TColor c = Photo(x, y);
  const int n = ((x * 73 + y * 151 + k * 199) % 3) - 1;
  auto ch = [n](int v) { return std::uint8_t(std::clamp(v + n, 0, 255)); };
  return RGBColor(ch(int(c & 0xFF)), ch(int((c >> 8) & 0xFF)), ch(int((c >> 16) & 0xFF)));
}

const TClip kClips[] = {
    {"still", 6, [](int x, int y, int) { return Photo(x, y); }},
    {"moving block", 8,
     [](int x, int y, int k) {
       const bool block = x >= 2 + 5 * k && x < 12 + 5 * k && y >= 8 && y < 20;
       return block ? RGBColor(240, 40, 20) : Photo(x, y);
     }},
    {"panned", 5, [](int x, int y, int k) { return Photo(x + 3 * k, y + k); }},
    {"every pixel changes", 4,
     [](int x, int y, int k) {
       return RGBColor(std::uint8_t(x * 4 + k * 60), std::uint8_t(y * 7 + k * 30), std::uint8_t(k * 70));
     }},
};

TBitmap Frame(const TPaint& paint, int k) {
  TBitmap b(kW, kH, TPixelFormat::pf24bit);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) b.SetPixel(x, y, paint(x, y, k));
  return b;
}

std::vector<std::uint8_t> Build(const TPaint& paint, int frames, int quality, bool gray, bool ahead,
                                std::uint32_t delayMs = 100) {
  TSkGIF gif;
  gif.ReduceAhead = ahead;
  gif.Quality = quality;
  gif.SetGrayScale(gray);
  gif.Delay = delayMs;
  for (int k = 0; k < frames; ++k) gif.AddFrame(Frame(paint, k));
  gif.Flush();
  TMemoryStream m;
  gif.FGIFImg->SaveToStream(m);
  return m.Bytes();
}

// PSNR of the pictures shown against the frames painted, one picture per frame.
double Psnr(const std::vector<ShownPicture>& shown, const TPaint& paint) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t k = 0; k < shown.size(); ++k)
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const std::uint32_t got = shown[k].Pixels[std::size_t(y * kW + x)];
        const TColor want = paint(x, y, int(k));
        for (int c = 0; c < 3; ++c) {
          const double d = double((got >> (8 * c)) & 0xFF) - double((want >> (8 * c)) & 0xFF);
          sum += d * d;
          ++n;
        }
      }
  const double mse = sum / double(n);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

TEST(Quality, EveryLevelIsReadByGiflibTheSameWayHoweverTheFramesAreReduced) {
  for (const TClip& clip : kClips)
    for (bool gray : {false, true})
      for (int quality : {1, 10, 35, 60, 90, 100}) {
        SCOPED_TRACE(std::string(clip.Name) + (gray ? ", grey, " : ", ") + std::to_string(quality));
        const auto bytes = Build(clip.Paint, clip.Frames, quality, gray, true);
        const DecodedGif g = DecodeWithGiflib(bytes);
        ASSERT_TRUE(g.Ok) << g.Error;
        EXPECT_EQ(g.ScreenWidth, kW);
        EXPECT_EQ(g.ScreenHeight, kH);
        const auto shown = ShownTimeline(g);
        ASSERT_FALSE(shown.empty());
        int total = 0;
        for (const ShownPicture& p : shown) {
          total += p.Delay;
          for (std::uint32_t px : p.Pixels) {
            ASSERT_NE(px, 0xFF000000u) << "a pixel nothing was drawn on";
            if (gray) {
              ASSERT_TRUE((px & 0xFF) == ((px >> 8) & 0xFF) && (px & 0xFF) == (px >> 16)) << std::hex << px;
            }
          }
        }
        EXPECT_EQ(total, clip.Frames * 10) << "the clip's time, whatever was merged";
        // On the workers or in turn: the same bytes, which the exact size estimate relies on.
        EXPECT_TRUE(Build(clip.Paint, clip.Frames, quality, gray, false) == bytes);
      }
}

TEST(Quality, AStillPictureIsWrittenOnceAndANoisyOneAlmostOnce) {
  for (int quality : {1, 30, 60, 90, 100}) {
    SCOPED_TRACE(quality);
    const DecodedGif still = DecodeWithGiflib(Build(kClips[0].Paint, 6, quality, false, true));
    ASSERT_TRUE(still.Ok);
    EXPECT_EQ(still.Frames.size(), 1u);
    EXPECT_EQ(ShownTimeline(still)[0].Delay, 60);
  }
  // Noise of a level from frame to frame: after the first frame, each frame is merged or
  // leaves at least 99 % of the screen as it is.
  for (int quality : {10, 50, 90}) {
    SCOPED_TRACE(quality);
    const DecodedGif noisy = DecodeWithGiflib(Build(NoisyPhoto, 8, quality, false, true));
    ASSERT_TRUE(noisy.Ok);
    for (std::size_t i = 1; i < noisy.Frames.size(); ++i) {
      const DecodedFrame& f = noisy.Frames[i];
      int transparent = -1;
      for (const DecodedExtension& e : f.Extensions)
        if (e.Function == 0xF9 && e.Bytes.size() >= 4 && (e.Bytes[0] & 1)) transparent = e.Bytes[3];
      std::size_t drawn = 0;
      for (std::uint8_t p : f.Pixels) drawn += int(p) != transparent;
      EXPECT_LE(drawn * 100, std::size_t(kW * kH)) << "frame " << i;
    }
  }
}

TEST(Quality, TheTopLevelShowsAPictureOfFewColoursAsItIs) {
  // 200 colours, moving: at 100 every frame is within the eye's reach of the source (48 dB is
  // an error below one level).
  auto paint = [](int x, int y, int k) {
    const int c = ((x + 2 * k) * 7 + y * 13) % 200;
    return RGBColor(std::uint8_t(c * 37 % 256), std::uint8_t(c * 91 % 256), std::uint8_t(c * 11 % 256));
  };
  const DecodedGif g = DecodeWithGiflib(Build(paint, 5, 100, false, true));
  ASSERT_TRUE(g.Ok);
  const auto shown = ShownTimeline(g);
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_GE(Psnr(shown, paint), 48.0);
  // Lower levels trade fidelity for bytes.
  const auto low = Build(paint, 5, 20, false, true);
  EXPECT_LT(low.size(), Build(paint, 5, 100, false, true).size());
}

TEST(Quality, HigherLevelsAreCloserToTheSource) {
  // The panned picture: nothing stands still and nothing is exact.
  const TClip& clip = kClips[2];
  double last = 0;
  std::size_t lastBytes = 0;
  for (int quality : {10, 50, 100}) {
    const auto bytes = Build(clip.Paint, clip.Frames, quality, false, true);
    const DecodedGif g = DecodeWithGiflib(bytes);
    ASSERT_TRUE(g.Ok);
    const double psnr = Psnr(ShownTimeline(g), clip.Paint);
    EXPECT_GT(psnr, last) << quality;
    EXPECT_GT(bytes.size(), lastBytes) << quality;
    last = psnr;
    lastBytes = bytes.size();
  }
}

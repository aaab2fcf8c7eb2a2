// The quality reduction's parts: its palette against the octree's, its nearest-colour paths
// against each other, and what it writes for frames that change little or nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "gif/color_reduction.h"
#include "gif/quality_reduction.h"

using namespace clipsmith;

namespace {

// A smooth picture of many colours: every pixel its own mix, as a photo has.
TBitmap Gradient(int w, int h, int shift = 0) {
  // Red follows x+shift and green follows y, each scaled across the picture, while blue mixes both
  // modulo 256, so neighbouring pixels differ and a 96x64 picture holds thousands of distinct
  // colours.
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y,
                 RGBColor(std::uint8_t((x + shift) * 255 / w), std::uint8_t(y * 255 / h),
                          std::uint8_t(((x + shift) * 3 + y * 5) % 256)));
  return b;
}

// A picture of exactly n colours.
TBitmap FewColours(int w, int h, int n) {
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The three channels are 37c, 91c and 11c modulo 256, and 11 is odd, so distinct c give
      // distinct colours: c=1 gives (37, 91, 11). The test itself checks that all n values of c
      // appear.
      const int c = (x * 7 + y * 13) % n;
      b.SetPixel(x, y, RGBColor(std::uint8_t(c * 37 % 256), std::uint8_t(c * 91 % 256), std::uint8_t(c * 11 % 256)));
    }
  return b;
}

// The squared error of the histogram's pixels (cell means) against their nearest entries.
std::uint64_t PaletteError(const TColorHistogram& histogram, TSlowColorLookup& lookup) {
  std::uint64_t error = 0;
  for (std::uint32_t cell : histogram.Used) {
    const TColorHistogram::TCell& c = histogram.Cells[cell];
    // Rounds the cell's mean to the nearest integer: a sum of 7 over a count of 2 gives (7+1)/2 =
    // 4.
    auto mean = [&](std::uint64_t sum) { return int((sum + c.Count / 2) / c.Count); };
    const int r = mean(c.Red), g = mean(c.Green), b = mean(c.Blue);
    int R, G, B;
    lookup.LookupInline(r, g, b, R, G, B);
    // Each cell's squared distance is weighted by its pixel count; the distance is at most
    // 3*255*255 = 195075, so it fits in an int before widening.
    error += std::uint64_t(c.Count) * std::uint64_t((r - R) * (r - R) + (g - G) * (g - G) + (b - B) * (b - B));
  }
  return error;
}

std::uint64_t ErrorOf(const TColorHistogram& h, const TPalette& p) {
  // Brute force serves as the reference search, so the error measures the palette alone and not
  // the search.
  TSlowColorLookup lookup(p, TNearestSearch::BruteForce);
  return PaletteError(h, lookup);
}

}  // namespace

TEST(QualityPalette, TakesAFramesOwnColoursWhenTheyFit) {
  // Up to 255 colours, the most that can fit, because one index is kept free for transparency.
  for (int n : {1, 2, 17, 255}) {
    SCOPED_TRACE(n);
    const TQualitySource s = QualitySourceOf(FewColours(40, 30, n), false);
    const TColorHistogram h = HistogramOf(s);
    // One exact entry per distinct colour; when they fit, the palette must be those colours
    // themselves, so the error is zero.
    ASSERT_EQ(int(h.Exact.size()), n);
    const TPalette p = QualityPalette(h, 255);
    EXPECT_EQ(int(p.size()), n);
    EXPECT_EQ(ErrorOf(h, p), 0u);
  }
  // 256 colours are one too many: one index stays free for transparency.
  EXPECT_TRUE(HistogramOf(QualitySourceOf(FewColours(40, 30, 256), false)).Exact.empty());
}

TEST(QualityPalette, LeavesLessErrorThanTheOctree) {
  for (int colors : {16, 64, 255}) {
    SCOPED_TRACE(colors);
    TBitmap picture = Gradient(96, 64);
    const TColorHistogram h = HistogramOf(QualitySourceOf(picture, false));
    const TPalette ours = QualityPalette(h, colors);
    EXPECT_LE(int(ours.size()), colors);
    // The palette must use at least nine tenths of the room it is given: 14 of 16, 57 of 64, 229
    // of 255.
    EXPECT_GE(int(ours.size()), colors * 9 / 10);
    std::set<std::uint32_t> distinct;
    for (const TPaletteEntry& e : ours) distinct.insert(e.peRed | (e.peGreen << 8) | (e.peBlue << 16));
    EXPECT_EQ(distinct.size(), ours.size()) << "an entry twice";
    // Smallest bit count whose power of two holds colors: 16 gives 4, 64 gives 6, and 255 gives 8.
    int bits = 1;
    while ((1 << bits) < colors) ++bits;
    TBitmap octree = QuantizeBitmap(picture, TColorReduction::rmQuantize, TDitherMode::dmNearest, bits, nullptr, true);
    TPalette octreePalette = octree.Palette();
    // The octree may return up to 2^bits entries (256 for 255), so it is trimmed to the same count
    // before the errors are compared.
    octreePalette.resize(std::min<std::size_t>(octreePalette.size(), std::size_t(colors)));
    EXPECT_LT(ErrorOf(h, ours), ErrorOf(h, octreePalette));
  }
}

TEST(QualityPalette, FastAndBruteForceSearchesAgree) {
  const TColorHistogram h = HistogramOf(QualitySourceOf(Gradient(80, 50), false));
  const TPalette p = QualityPalette(h, 100);
  TSlowColorLookup fast(p, TNearestSearch::Fast), slow(p, TNearestSearch::BruteForce);
  // Equal totals over every histogram cell mean the fast search finds entries as near as brute
  // force does.
  EXPECT_EQ(PaletteError(h, fast), PaletteError(h, slow));
}

TEST(QualityFrame, EveryNearestSearchGivesTheSameFrames) {
  for (int quality : {5, 40, 90, 100}) {
    SCOPED_TRACE(quality);
    const TQualityParams params = QualityParamsFor(quality);
    TQualityScreen fastScreen, slowScreen;
    for (int k = 0; k < 4; ++k) {
      // The shifts run 0, 0, 2, 0, so the sequence is a frame, the same frame again, a shifted
      // one, and then the original.
      TBitmap frame = Gradient(64, 40, k % 2 ? 0 : k);
      TQualityPrepared a = PrepareQualityFrame(frame, false, params, TNearestSearch::Fast),
                       b = PrepareQualityFrame(frame, false, params, TNearestSearch::BruteForce);
      // Each search has its own screen, because reducing a frame updates the screen it is diffed
      // against.
      const TFrameDifference da = ReduceQualityFrame(a, fastScreen, params);
      const TFrameDifference db = ReduceQualityFrame(b, slowScreen, params);
      EXPECT_EQ(da.Pixels, db.Pixels) << "frame " << k;
      EXPECT_EQ(da.Colors.size(), db.Colors.size());
      EXPECT_EQ(da.Left, db.Left);
      EXPECT_EQ(da.Width, db.Width);
      EXPECT_EQ(da.TransparentIndex, db.TransparentIndex);
    }
    EXPECT_EQ(fastScreen.Pixels, slowScreen.Pixels);
  }
}

TEST(QualityFrame, AFrameAgainChangesNothingAndAChangeIsCutToItsRectangle) {
  for (int quality : {1, 50, 100}) {
    SCOPED_TRACE(quality);
    const TQualityParams params = QualityParamsFor(quality);
    TQualityScreen screen;
    TBitmap frame = Gradient(60, 40);
    TQualityPrepared first = PrepareQualityFrame(frame, false, params);
    const TFrameDifference whole = ReduceQualityFrame(first, screen, params);
    // Against an empty screen, the first frame is written whole with no transparent index.
    EXPECT_EQ(whole.Width * whole.Height, 60 * 40);
    EXPECT_EQ(whole.TransparentIndex, -1);
    EXPECT_LE(whole.Colors.size(), 255u);

    TQualityPrepared again = PrepareQualityFrame(frame, false, params);
    // The same pixels against the screen just written leave nothing to write.
    EXPECT_TRUE(ReduceQualityFrame(again, screen, params).Unchanged);

    // A white block over the picture: only its rectangle is written.
    for (int y = 10; y < 16; ++y)
      for (int x = 20; x < 29; ++x) frame.SetPixel(x, y, RGBColor(255, 255, 255));
    TQualityPrepared block = PrepareQualityFrame(frame, false, params);
    const TFrameDifference d = ReduceQualityFrame(block, screen, params);
    EXPECT_FALSE(d.Unchanged);
    EXPECT_GE(d.Left, 0);
    EXPECT_LE(d.Left, 20);
    EXPECT_GE(d.Left + d.Width, 29);
    EXPECT_GE(d.Top + d.Height, 16);
    // The block is 9x6 at (20,10); the written rectangle may grow around it, but only up to a
    // quarter of the 60x40 picture, 600 pixels.
    EXPECT_LE(d.Width * d.Height, 60 * 40 / 4) << "more than the block and its edges";
    // Only at quality 100 must the block come back near white: every channel of the screen pixel
    // must be at least 230.
    if (quality == 100)
      for (int y = 10; y < 16; ++y)
        for (int x = 20; x < 29; ++x) {
          const std::uint32_t c = screen.Pixels[std::size_t(y * 60 + x)];
          EXPECT_GE(std::min({c & 0xFF, (c >> 8) & 0xFF, c >> 16}), 230u) << x << "," << y;
        }
  }
}

TEST(QualityFrame, GreyFramesUseGreysOnly) {
  const TQualityParams params = QualityParamsFor(60);
  TQualityScreen screen;
  TBitmap frame = Gradient(50, 30);
  // With the grey flag set, every colour in the written table must have equal red, green and blue.
  TQualityPrepared p = PrepareQualityFrame(frame, true, params);
  const TFrameDifference d = ReduceQualityFrame(p, screen, params);
  for (const TGIFColor& c : d.Colors) {
    EXPECT_EQ(c.Red, c.Green);
    EXPECT_EQ(c.Green, c.Blue);
  }
}

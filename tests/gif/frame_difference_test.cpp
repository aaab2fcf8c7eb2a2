// A frame's difference from the screen: drawn over the screen it must give the next picture,
// and the fast walk must give exactly what the obvious one gives.
#include <gtest/gtest.h>

#include <random>

#include "gif/color_reduction.h"
#include "gif/frame_difference.h"
#include "giflib_decode.h"
#include "graphics/stream.h"

using namespace clipsmith;
using namespace clipsmith::testing;

namespace {

std::uint32_t Rgb(const TGIFColor& c) { return c.Red | (c.Green << 8) | (c.Blue << 16); }

// What the screen shows, pixel by pixel, as colours.
std::vector<std::uint32_t> Colours(const TIndexedPicture& p) {
  std::vector<std::uint32_t> out;
  for (std::uint8_t i : p.Pixels) out.push_back(i < p.Colors.size() ? Rgb(p.Colors[i]) : 0u);
  return out;
}

// Draws the difference over the screen as a decoder does with "do not dispose".
std::vector<std::uint32_t> DrawOver(std::vector<std::uint32_t> screen, int width, const TFrameDifference& d) {
  for (int y = 0; y < d.Height; ++y)
    for (int x = 0; x < d.Width; ++x) {
      const std::uint8_t i = d.Pixels[std::size_t(y * d.Width + x)];
      if (i == d.TransparentIndex) continue;
      screen[std::size_t((d.Top + y) * width + d.Left + x)] = Rgb(d.Colors.at(i));
    }
  return screen;
}

// A palette of `colours` entries in which entries repeat (as reduced palettes can) and a
// picture over it with a changed rectangle, the rest the same colours under other indices.
struct TCase {
  const char* Name;
  int Width, Height;
  int Colours;         // entries of the next picture's table
  int ChangeLeft, ChangeTop, ChangeWidth, ChangeHeight;  // where next differs (0 wide: nowhere)
  int Noise;           // 0: the changed area is one flat colour; -1: only its outline, flat; else
                       // that many colours at random
  bool Screen = true;  // false: the first frame
};

struct TPair {
  TIndexedPicture Screen, Next;
};

TPair Make(const TCase& c, unsigned seed) {
  std::mt19937 rng(seed);
  TPair p;
  auto palette = [&](int n, int shift) {
    std::vector<TGIFColor> colors;
    for (int i = 0; i < n; ++i) {
      const int v = (i * 7 + shift) % 64;  // every 64th entry repeats a colour
      colors.push_back({std::uint8_t(v * 4), std::uint8_t(255 - v * 3), std::uint8_t(v * 2)});
    }
    return colors;
  };
  p.Screen.Width = p.Next.Width = c.Width;
  p.Screen.Height = p.Next.Height = c.Height;
  p.Screen.Colors = palette(64, 0);
  p.Next.Colors = palette(c.Colours, 5);
  // The next table holds the screen's colours too, at other indices.
  auto indexOf = [&](const TGIFColor& col) {
    for (std::size_t i = 0; i < p.Next.Colors.size(); ++i)
      if (p.Next.Colors[i] == col) return int(i);
    return -1;
  };
  for (int y = 0; y < c.Height; ++y)
    for (int x = 0; x < c.Width; ++x) {
      int s = int(rng() % 64);
      if ((x / 3 + y / 2) % 2) s = 10;  // flat patches, as a screen recording has
      p.Screen.Pixels.push_back(std::uint8_t(s));
      bool inside = x >= c.ChangeLeft && x < c.ChangeLeft + c.ChangeWidth && y >= c.ChangeTop &&
                    y < c.ChangeTop + c.ChangeHeight;
      if (c.Noise < 0)  // only the outline of the rectangle changes
        inside = inside && (x == c.ChangeLeft || x == c.ChangeLeft + c.ChangeWidth - 1 || y == c.ChangeTop ||
                            y == c.ChangeTop + c.ChangeHeight - 1);
      int n = indexOf(p.Screen.Colors[std::size_t(s)]);
      if (n < 0 || inside) n = c.Noise > 0 ? int(rng() % unsigned(std::min(c.Noise, c.Colours))) : c.Colours - 1;
      p.Next.Pixels.push_back(std::uint8_t(n));
    }
  return p;
}

const TCase kCases[] = {
    {"one pixel, unchanged", 1, 1, 256, 0, 0, 0, 0, 0},
    {"one pixel, changed", 1, 1, 256, 0, 0, 1, 1, 1},
    {"flat block in the middle", 40, 30, 256, 10, 5, 7, 9, 0},
    {"noisy block at the corner", 40, 30, 256, 33, 22, 7, 8, 200},
    {"one column", 1, 50, 256, 0, 20, 1, 3, 3},
    {"one row", 50, 1, 256, 49, 0, 1, 1, 0},
    {"every pixel", 33, 17, 256, 0, 0, 33, 17, 256},
    {"nothing", 33, 17, 256, 0, 0, 0, 0, 0},
    {"a small table", 20, 10, 100, 2, 2, 5, 5, 4},
    {"an outline: the inside stays", 40, 30, 256, 4, 3, 30, 20, -1},
    {"an outline in a small table", 40, 30, 70, 4, 3, 30, 20, -1},
    {"first frame", 23, 11, 256, 0, 0, 0, 0, 0, false},
};

}  // namespace

TEST(FrameDifference, DrawnOverTheScreenGivesTheNextPictureAndMatchesTheReference) {
  for (const TCase& c : kCases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(c.Name) + ", seed " + std::to_string(seed));
      const TPair p = Make(c, seed);
      const TIndexedPicture* screen = c.Screen ? &p.Screen : nullptr;
      const TFrameDifference fast = DifferenceFrame(screen, p.Next);
      const TFrameDifference slow = DifferenceFrameReference(screen, p.Next);
      EXPECT_EQ(fast.Left, slow.Left);
      EXPECT_EQ(fast.Top, slow.Top);
      EXPECT_EQ(fast.Width, slow.Width);
      EXPECT_EQ(fast.Height, slow.Height);
      EXPECT_EQ(fast.Unchanged, slow.Unchanged);
      EXPECT_EQ(fast.TransparentIndex, slow.TransparentIndex);
      EXPECT_EQ(fast.Colors, slow.Colors);
      EXPECT_EQ(fast.Pixels, slow.Pixels);
      EXPECT_EQ(fast.Stays, slow.Stays);
      if (c.Noise < 0) {
        EXPECT_GE(fast.TransparentIndex, 0) << "the inside is left transparent";
      }

      ASSERT_EQ(fast.Pixels.size(), std::size_t(fast.Width * fast.Height));
      ASSERT_LE(fast.Colors.size(), 256u);
      for (std::uint8_t i : fast.Pixels) ASSERT_LT(i, fast.Colors.size());
      std::vector<std::uint32_t> before(p.Next.Pixels.size(), 0xDEADBEEFu);
      if (screen) before = Colours(p.Screen);
      EXPECT_EQ(DrawOver(before, c.Width, fast), Colours(p.Next));

      // Only what changed is inside the rectangle: its border rows and columns each hold a
      // pixel that changed.
      if (screen && !fast.Unchanged) {
        const auto was = Colours(p.Screen), now = Colours(p.Next);
        auto changedAt = [&](int x, int y) { return was[std::size_t(y * c.Width + x)] != now[std::size_t(y * c.Width + x)]; };
        bool top = false, bottom = false, left = false, right = false;
        for (int x = fast.Left; x < fast.Left + fast.Width; ++x) {
          top = top || changedAt(x, fast.Top);
          bottom = bottom || changedAt(x, fast.Top + fast.Height - 1);
        }
        for (int y = fast.Top; y < fast.Top + fast.Height; ++y) {
          left = left || changedAt(fast.Left, y);
          right = right || changedAt(fast.Left + fast.Width - 1, y);
        }
        EXPECT_TRUE(top && bottom && left && right);
      }
    }
  }
}

TEST(FrameDifference, ColourTableHoldsEachUsedColourOnce) {
  // Four entries, two of them the same colour, one never used.
  TIndexedPicture next{2, 2, {0, 1, 3, 3}, {{9, 9, 9}, {9, 9, 9}, {1, 2, 3}, {4, 5, 6}}};
  const TFrameDifference d = DifferenceFrame(nullptr, next);
  EXPECT_EQ(d.Colors, (std::vector<TGIFColor>{{9, 9, 9}, {4, 5, 6}}));
  EXPECT_EQ(d.Pixels, (std::vector<std::uint8_t>{0, 0, 1, 1}));
  EXPECT_EQ(d.TransparentIndex, -1);
  EXPECT_EQ(d.Width, 2);
}

TEST(FrameDifference, UnchangedPictureIsTheTopLeftPixelAgain) {
  TIndexedPicture screen{3, 1, {0, 1, 0}, {{1, 1, 1}, {2, 2, 2}}};
  // The same colours under other indices.
  TIndexedPicture next{3, 1, {1, 0, 1}, {{2, 2, 2}, {1, 1, 1}}};
  const TFrameDifference d = DifferenceFrame(&screen, next);
  EXPECT_TRUE(d.Unchanged);
  EXPECT_EQ(d.Width * d.Height, 1);
  EXPECT_EQ(d.Left, 0);
  EXPECT_EQ(d.Colors, (std::vector<TGIFColor>{{1, 1, 1}}));
}

TEST(FrameDifference, NoTransparencyWhenEveryIndexIsTaken) {
  // 256 changed pixels of 256 colours, then a long stretch that stays (alternating, so leaving
  // it transparent would shorten the runs), then one more changed pixel: no index is free.
  TIndexedPicture screen{357, 1, {}, {{0, 1, 0}, {1, 1, 0}, {7, 7, 7}}};
  TIndexedPicture next{357, 1, {}, {}};
  for (int i = 0; i < 256; ++i) next.Colors.push_back({std::uint8_t(i), 1, 0});
  for (int x = 0; x < 357; ++x) {
    const bool stays = x >= 256 && x < 356;
    screen.Pixels.push_back(std::uint8_t(stays ? x % 2 : 2));
    next.Pixels.push_back(std::uint8_t(stays ? x % 2 : x < 256 ? x : 5));
  }
  const TFrameDifference d = DifferenceFrame(&screen, next);
  EXPECT_EQ(d.Width, 357);
  EXPECT_EQ(d.TransparentIndex, -1);
  EXPECT_EQ(d.Colors.size(), 256u);
  EXPECT_EQ(DrawOver(Colours(screen), 357, d), Colours(next));
  const TFrameDifference slow = DifferenceFrameReference(&screen, next);
  EXPECT_EQ(d.Pixels, slow.Pixels);
  EXPECT_EQ(d.TransparentIndex, slow.TransparentIndex);

  // With one colour fewer among the changed pixels the stretch goes transparent.
  next.Pixels[255] = 254;
  const TFrameDifference freed = DifferenceFrame(&screen, next);
  EXPECT_EQ(freed.TransparentIndex, 255);
  EXPECT_EQ(DrawOver(Colours(screen), 357, freed), Colours(next));
}

TEST(FrameDifference, PictureOfAReducedBitmapIsWhatTheImageTakes) {
  TBitmap b(19, 7, TPixelFormat::pfDevice);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 19; ++x) b.SetPixel(x, y, RGBColor(std::uint8_t(x * 13), std::uint8_t(y * 31), std::uint8_t(x * y * 5)));
  for (bool gray : {false, true}) {
    TBitmap reduced = QuantizeBitmap(b, gray ? TColorReduction::rmGrayScale : TColorReduction::rmQuantize,
                                     TDitherMode::dmFloydSteinberg, 8, nullptr);
    ASSERT_EQ(reduced.PixelFormat(), TPixelFormat::pf8bit);
    TGIFImage image;
    const TIndexedPicture taken = PictureOfFrame(*image.Add(reduced));
    const TIndexedPicture direct = PictureOfBitmap(reduced);
    EXPECT_EQ(direct.Width, taken.Width);
    EXPECT_EQ(direct.Height, taken.Height);
    EXPECT_EQ(direct.Pixels, taken.Pixels);
    EXPECT_EQ(direct.Colors, taken.Colors);
  }
}

TEST(FrameDifference, TransparencyOnlyWhenItSavesEnoughChanges) {
  // 130 pixels alternating between two colours, every one changed but for stretches of two
  // that stay: clearing a stretch saves one change of value of the 130. One stretch is not
  // worth the transparent entry; five are.
  auto row = [](const std::vector<int>& stays) {
    TIndexedPicture screen{130, 1, {}, {{0, 0, 0}, {255, 255, 255}, {9, 9, 9}}};
    TIndexedPicture next{130, 1, {}, {{0, 0, 0}, {255, 255, 255}}};
    for (int x = 0; x < 130; ++x) {
      next.Pixels.push_back(std::uint8_t(x % 2));
      screen.Pixels.push_back(2);
    }
    for (int at : stays)
      for (int x : {at, at + 1}) screen.Pixels[std::size_t(x)] = next.Pixels[std::size_t(x)];
    return std::pair{screen, next};
  };
  const std::vector<std::pair<std::vector<int>, bool>> cases = {{{40}, false}, {{10, 30, 50, 70, 90}, true}};
  for (const auto& [stays, cleared] : cases) {
    auto [screen, next] = row(stays);
    const TFrameDifference fast = DifferenceFrame(&screen, next);
    const TFrameDifference slow = DifferenceFrameReference(&screen, next);
    EXPECT_EQ(fast.TransparentIndex >= 0, cleared);
    EXPECT_EQ(fast.TransparentIndex, slow.TransparentIndex);
    EXPECT_EQ(fast.Pixels, slow.Pixels);
    EXPECT_EQ(DrawOver(Colours(screen), 130, fast), Colours(next));
  }
}

TEST(FrameDifference, AFrameUsingEveryDistinctEntryKeepsItsIndices) {
  // 256 colours of their own, every one used: the table and the pixels stay as they are, and
  // the reference agrees.
  TIndexedPicture next{32, 8, {}, {}};
  for (int i = 0; i < 256; ++i) {
    next.Colors.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
    next.Pixels.push_back(std::uint8_t((i * 37) % 256));
  }
  const TFrameDifference d = DifferenceFrame(nullptr, next);
  EXPECT_EQ(d.Pixels, next.Pixels);
  EXPECT_EQ(d.Colors, next.Colors);
  const TFrameDifference slow = DifferenceFrameReference(nullptr, next);
  EXPECT_EQ(slow.Pixels, d.Pixels);
  EXPECT_EQ(slow.Colors, d.Colors);
}

TEST(FrameDifference, PixelsThatStayUnderAnIndexOfTheirOwnAreDrawnInTheTablesEntry) {
  // Entries 1 and 2 are the same colour: pixels that change use 1, pixels that stay use 2.
  // Drawn on (they continue the run of that colour up to the next change), they take entry 1's
  // place in the table; the alternating pixels that stay after them go transparent.
  const TGIFColor b{200, 0, 0}, a{0, 200, 0}, c{1, 1, 1}, e{2, 2, 2}, x{9, 9, 9};
  TIndexedPicture screen{64, 1, {}, {x, a, c, e}};
  TIndexedPicture next{64, 1, {}, {b, a, a, c, e}};
  for (int i = 0; i < 64; ++i) {
    const bool alternating = i >= 17 && i < 63;
    const bool changes = i == 0 || i == 1 || i == 16 || i == 63;
    const std::uint8_t n = changes ? (i == 1 ? 1 : 0) : alternating ? std::uint8_t(3 + i % 2) : 2;
    next.Pixels.push_back(n);
    screen.Pixels.push_back(changes ? 0 : alternating ? std::uint8_t(2 + i % 2) : 1);
  }
  const TFrameDifference d = DifferenceFrame(&screen, next);
  ASSERT_GE(d.TransparentIndex, 0);
  EXPECT_EQ(DrawOver(Colours(screen), 64, d), Colours(next));
  EXPECT_EQ(d.Colors[d.Pixels[5]], a) << "drawn, in the colour it has";
  EXPECT_EQ(d.Pixels[30], d.TransparentIndex);
  const TFrameDifference slow = DifferenceFrameReference(&screen, next);
  EXPECT_EQ(d.Pixels, slow.Pixels);
  EXPECT_EQ(d.Stays, slow.Stays);
  EXPECT_EQ(d.Colors, slow.Colors);
}

TEST(FrameDifference, AFrameInTheGlobalTablesColoursUsesItWhereItsOwnTableCostsMore) {
  const TGIFColor a{10, 0, 0}, b{0, 10, 0}, c{0, 0, 10}, e{5, 5, 5}, h{7, 0, 7}, z{99, 99, 99};
  std::vector<TGIFColor> global = {a, b, c, e, h};
  for (int i = 0; i < 195; ++i) global.push_back({std::uint8_t(100 + i / 2), std::uint8_t(i), 50});  // 8 bits
  auto difference = [](std::vector<TGIFColor> colors, std::vector<std::uint8_t> pixels, int width, int transparent) {
    TFrameDifference d;
    d.Width = width;
    d.Height = int(pixels.size()) / width;
    d.Pixels = std::move(pixels);
    d.Colors = std::move(colors);
    d.TransparentIndex = transparent;
    if (transparent >= 0) d.Stays.assign(d.Pixels.size(), 0);
    return d;
  };
  // A few pixels in two of its colours: a table of its own (6 bytes) costs more than the few
  // codes at 8 bits instead of 2. One with the transparent entry too, whose index must be one no colour of the
  // frame takes.
  TFrameDifference small = difference({c, a}, {0, 1, 1, 0, 0, 1}, 3, -1);
  TFrameDifference cleared = difference({b, e, {}}, {0, 2, 1, 2, 2, 0, 1, 1}, 4, 2);
  // A colour the global table lacks: its own table.
  TFrameDifference other = difference({a, z}, {0, 1, 1, 0}, 2, -1);
  // Many codes, hundreds of them wider by several bits: its own table.
  std::vector<std::uint8_t> noise;
  std::mt19937 rng(3);
  for (int i = 0; i < 4000; ++i) noise.push_back(std::uint8_t(rng() % 2));
  TFrameDifference large = difference({e, b}, noise, 80, -1);

  const std::vector<TFrameDifference> before = {small, cleared, other, large};
  std::vector<TFrameDifference> after = before;
  std::vector<TEncodedImageData> encoded(after.size());
  std::vector<TFrameDifference*> ds;
  std::vector<TEncodedImageData*> outs;
  for (std::size_t k = 0; k < after.size(); ++k) ds.push_back(&after[k]), outs.push_back(&encoded[k]);
  EncodeFrameDifferences(ds, &global, outs);

  const std::vector<bool> usesGlobal = {true, true, false, false};
  for (std::size_t k = 0; k < after.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const TFrameDifference& d = after[k];
    EXPECT_EQ(d.Global, usesGlobal[k]);
    if (d.Global) {
      EXPECT_EQ(d.Colors, global);
    }
    EXPECT_TRUE(d.Stays.empty());
    // The same colour at every pixel, the transparent ones transparent.
    ASSERT_EQ(d.Pixels.size(), before[k].Pixels.size());
    for (std::size_t i = 0; i < d.Pixels.size(); ++i) {
      const bool wasClear = int(before[k].Pixels[i]) == before[k].TransparentIndex;
      EXPECT_EQ(int(d.Pixels[i]) == d.TransparentIndex, wasClear) << i;
      if (!wasClear) {
        EXPECT_EQ(d.Colors.at(d.Pixels[i]), before[k].Colors[before[k].Pixels[i]]) << i;
      }
    }
    if (d.TransparentIndex >= 0) {
      EXPECT_LT(d.TransparentIndex, int(d.Colors.size()));
    }
    // The image data is that of the pixels as they now are, at the code size the writer takes.
    EXPECT_EQ(encoded[k].PixelHash, FramePixelHash(d.Pixels.data(), d.Pixels.size()));
    EXPECT_EQ(encoded[k].Bits, BitsForColorCount(int(d.Colors.size())));
  }

  // Added to an image, the first global frame gives it its global table; frames without a table
  // then code at its size, and giflib reads back the colours.
  TGIFImage image;
  TGIFFrame* f = AddFrameDifference(image, after[0]);
  EXPECT_EQ(f->ColorMap().Count(), 0);
  EXPECT_TRUE(image.GlobalMapCodeSize());
  ASSERT_EQ(image.GlobalColorMap().Count(), 200);
  f->Compact(std::move(encoded[0]));
  EXPECT_TRUE(f->Compacted());
  TMemoryStream m;
  image.SaveToStream(m);
  const auto decoded = DecodeWithGiflib(m.Bytes());
  ASSERT_TRUE(decoded.Ok) << decoded.Error;
  ASSERT_EQ(decoded.Frames.size(), 1u);
  EXPECT_EQ(decoded.Frames[0].Pixels, after[0].Pixels);
  // An image whose global table holds other colours gives the frame them as its own.
  TGIFImage elsewhere;
  elsewhere.GlobalColorMap().ImportColorMap(std::vector<TGIFColor>{z});
  TGIFFrame* g = AddFrameDifference(elsewhere, after[1]);
  EXPECT_EQ(g->ColorMap().Count(), 256);  // padded to the size it was coded at
  EXPECT_FALSE(elsewhere.GlobalMapCodeSize());
}

// QuantizeBitmap and its parts: the fixed palettes, the reduced bitmap's layout and colour table,
// the row access classes with their failures, and the method and engine factories.
#include <gtest/gtest.h>

#include "error_of.h"

#include <string>
#include <typeinfo>

#include "gif/color_reduction.h"

using namespace clipsmith;

namespace {

// Runs f and returns the message of the std::exception it throws, so each failure check compares
// the exact text.
std::string ErrorOf(const std::function<void()>& f) { return clipsmith::testing::ErrorOf<std::exception>(f); }

// Gives each pixel its own colour from its position, with each channel cut to a byte: pixel (2, 3)
// is red 34, green 87, blue 55, and x = 39 gives red 663 mod 256 = 151. The default device format
// means a reduction has to convert the source before reading it.
TBitmap Gradient(int w, int h, TPixelFormat pf = TPixelFormat::pfDevice) {
  TBitmap b(w, h, pf);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, RGBColor(std::uint8_t(x * 17), std::uint8_t(y * 29), std::uint8_t((x + y) * 11)));
  return b;
}

// Palette() gives the colour table as red-green-blue entries, so it compares directly with a
// TPalette. ColorTable() holds blue-green-red quads instead.
TPalette TableAsPalette(const TBitmap& b) { return b.Palette(); }

}  // namespace

TEST(FixedPalette, EveryMethod) {
  EXPECT_EQ(FixedPalette(TColorReduction::rmWindows20, nullptr), SystemPalette20());
  EXPECT_EQ(FixedPalette(TColorReduction::rmWindows256, nullptr), HalftonePalette());
  EXPECT_EQ(FixedPalette(TColorReduction::rmWindowsGray, nullptr),
            (TPalette{{0, 0, 0, 0}, {128, 128, 128, 0}, {192, 192, 192, 0}, {255, 255, 255, 0}}));
  EXPECT_EQ(FixedPalette(TColorReduction::rmMonochrome, nullptr), (TPalette{{0, 0, 0, 0}, {255, 255, 255, 0}}));
  const TPalette grey = FixedPalette(TColorReduction::rmGrayScale, nullptr);
  ASSERT_EQ(grey.size(), 256u);
  EXPECT_EQ(grey[77], (TPaletteEntry{77, 77, 77, 0}));
  const TPalette cube = FixedPalette(TColorReduction::rmNetscape, nullptr);
  ASSERT_EQ(cube.size(), 216u);
  // Cube entries are indexed r*36 + g*6 + b, with each level stepping by 51.
  EXPECT_EQ(cube[1], (TPaletteEntry{0, 0, 51, 0}));                  // blue innermost
  EXPECT_EQ(cube[36], (TPaletteEntry{51, 0, 0, 0}));                 // red outermost
  // Index 2*36 + 3*6 + 4 = 94 holds levels 2, 3 and 4, which are 102, 153 and 204.
  EXPECT_EQ(cube[2 * 36 + 3 * 6 + 4], (TPaletteEntry{102, 153, 204, 0}));
  const TPalette own = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  EXPECT_EQ(FixedPalette(TColorReduction::rmPalette, &own), own);
  // The octree methods and rmNone have no fixed palette.
  for (auto m : {TColorReduction::rmNone, TColorReduction::rmQuantize, TColorReduction::rmQuantizeWindows})
    EXPECT_TRUE(FixedPalette(m, nullptr).empty());
  // The halftone palette: system colours, the cube, then 20 greys.
  const TPalette& h = HalftonePalette();
  ASSERT_EQ(h.size(), 256u);
  // Entries 20 to 235 of the halftone palette are exactly the 216-entry cube built above.
  EXPECT_EQ(TPalette(h.begin() + 20, h.begin() + 236), cube);
  EXPECT_EQ(h[236], (TPaletteEntry{12, 12, 12, 0}));
  EXPECT_EQ(h[255], (TPaletteEntry{243, 243, 243, 0}));
}

// rmPalette rejects both a null pointer and an empty palette with the same message. QuantizeBitmap
// passes the check through unchanged.
TEST(FixedPalette, PaletteMethodNeedsAPalette) {
  const TPalette empty;
  EXPECT_EQ(ErrorOf([] { FixedPalette(TColorReduction::rmPalette, nullptr); }), "Missing, invalid or empty palette");
  EXPECT_EQ(ErrorOf([&] { FixedPalette(TColorReduction::rmPalette, &empty); }), "Missing, invalid or empty palette");
  TBitmap b = Gradient(3, 3);
  EXPECT_EQ(ErrorOf([&] { QuantizeBitmap(b, TColorReduction::rmPalette, TDitherMode::dmNearest, 8, nullptr); }),
            "Missing, invalid or empty palette");
  // An index is one byte: a longer palette is cut to 256 entries.
  const TPalette long_(300, TPaletteEntry{9, 9, 9, 0});
  // 300 identical entries come back as 256.
  EXPECT_EQ(FixedPalette(TColorReduction::rmPalette, &long_).size(), 256u);
}

TEST(QuantizeBitmap, EveryMethodReducesOntoItsPalette) {
  struct Case {
    TColorReduction Method;
    // Zero marks the octree methods, whose palette size is not fixed, so their size check is
    // skipped.
    std::size_t Entries;  // entries taken from the palette (the rest of the 256 are black)
  };
  const Case cases[] = {{TColorReduction::rmWindows20, 20},   {TColorReduction::rmWindows256, 256},
                        {TColorReduction::rmWindowsGray, 4},  {TColorReduction::rmMonochrome, 2},
                        {TColorReduction::rmGrayScale, 256},  {TColorReduction::rmNetscape, 216},
                        {TColorReduction::rmQuantize, 0},     {TColorReduction::rmQuantizeWindows, 0}};
  for (const Case& c : cases) {
    // Each case starts from a fresh gradient, because the reduction converts its source in place.
    TBitmap source = Gradient(9, 7);
    // The copy keeps the original pixels so the octree palette can be rebuilt from the same input
    // the reduction saw.
    TBitmap copy = source;
    TBitmap r = QuantizeBitmap(source, c.Method, TDitherMode::dmNearest, 8, nullptr);
    ASSERT_EQ(r.PixelFormat(), TPixelFormat::pf8bit) << int(c.Method);
    ASSERT_EQ(r.Width(), 9);
    ASSERT_EQ(r.Height(), 7);
    // The table always has 256 entries whatever the palette size. Entries past the palette stay
    // zero, as the loop below checks.
    ASSERT_EQ(r.ColorTable().size(), 256u);
    // The source was read as 24 bits per pixel, converted in place.
    EXPECT_EQ(source.PixelFormat(), TPixelFormat::pf24bit);
    // For octree methods FixedPalette is empty, so the palette is rebuilt from a 24-bit reader
    // over the copy with the same arguments. The table is expected to match it entry by entry.
    TPalette palette = FixedPalette(c.Method, nullptr);
    if (palette.empty()) {
      TDIBReader reader(copy, TPixelFormat::pf24bit);
      palette = BuildOctreePalette(reader, 256, 6, c.Method == TColorReduction::rmQuantizeWindows);
    }
    if (c.Entries) {
      EXPECT_EQ(palette.size(), c.Entries);
    }
    const TPalette table = TableAsPalette(r);
    for (std::size_t i = 0; i < 256; ++i)
      EXPECT_EQ(table[i], i < palette.size() ? palette[i] : TPaletteEntry{}) << int(c.Method) << " entry " << i;
    // Without dithering every pixel takes its lookup's answer for its own colour.
    auto lookup = MakeColorLookup(palette, c.Method);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        // Read from the converted source, which holds the same colours the reduction dithered.
        const TColor px = source.GetPixel(x, y);
        int R, G, B;
        // The R, G and B outputs are not used here; only the index has to match the bitmap's byte.
        EXPECT_EQ(r.ScanLine(y)[x], lookup->Lookup(GetRValue(px), GetGValue(px), GetBValue(px), R, G, B));
      }
  }
}

// With Floyd-Steinberg on a 40x40 gradient, the largest index used plus one must not exceed 1 <<
// bits. For example, 3 bits allows at most 8 colours. More than one colour must appear.
TEST(QuantizeBitmap, ReductionBitsBoundTheOctree) {
  for (int bits : {3, 5, 8}) {
    TBitmap b = Gradient(40, 40);
    TBitmap r = QuantizeBitmap(b, TColorReduction::rmQuantize, TDitherMode::dmFloydSteinberg, bits, nullptr);
    int used = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) used = std::max(used, int(r.ScanLine(y)[x]) + 1);
    EXPECT_LE(used, 1 << bits) << bits;
    EXPECT_GT(used, 1) << bits;
  }
  TBitmap b = Gradient(4, 4);
  // Nine bits is rejected before any reduction takes place.
  EXPECT_EQ(ErrorOf([&] { QuantizeBitmap(b, TColorReduction::rmQuantize, TDitherMode::dmNearest, 9, nullptr); }),
            "Invalid Bits Per Pixel value");
  // With the system colours the octree gives at most 236 colours after the 20.
  TBitmap many(64, 64, TPixelFormat::pf24bit);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) many.SetPixel(x, y, RGBColor(std::uint8_t(x * 4), std::uint8_t(y * 4), std::uint8_t(x ^ y)));
  TBitmap r = QuantizeBitmap(many, TColorReduction::rmQuantizeWindows, TDitherMode::dmNearest, 8, nullptr);
  const TPalette table = TableAsPalette(r);
  // rmQuantizeWindows puts the 20 system colours first in the table.
  EXPECT_EQ(TPalette(table.begin(), table.begin() + 20), SystemPalette20());
}

TEST(QuantizeBitmap, NoReductionIsA24BitCopy) {
  TBitmap source = Gradient(5, 3);
  // rmNone ignores the dither mode and returns a 24-bit bitmap.
  TBitmap r = QuantizeBitmap(source, TColorReduction::rmNone, TDitherMode::dmFloydSteinberg, 8, nullptr);
  EXPECT_EQ(r.PixelFormat(), TPixelFormat::pf24bit);
  // Unlike the reducing methods, rmNone leaves the source in its device format.
  EXPECT_EQ(source.PixelFormat(), TPixelFormat::pfDevice);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(r.GetPixel(x, y), source.GetPixel(x, y));
}

TEST(QuantizeBitmap, NothingToReduceWith) {
  // No engine for the mode: the result is empty.
  TBitmap b = Gradient(4, 4);
  // A dither mode with no engine yields an empty bitmap instead of an error.
  EXPECT_TRUE(QuantizeBitmap(b, TColorReduction::rmQuantize, TDitherMode(99), 8, nullptr).Empty());
  // An empty picture has no octree colours, so no lookup colours.
  TBitmap empty(0, 0, TPixelFormat::pf24bit);
  // A 0x0 picture also gives an empty result, because there is nothing to build colours from.
  EXPECT_TRUE(QuantizeBitmap(empty, TColorReduction::rmQuantize, TDitherMode::dmFloydSteinberg, 8, nullptr).Empty());
}

TEST(DIBWriter, LayoutColourTableAndFailures) {
  const TPalette palette = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
  TBitmap target;
  {
    TDIBWriter w(target, TPixelFormat::pf8bit, 5, 3, &palette);
    // An 8-bit writer reports 256 colours used, while ColorsImportant is the palette size, 3.
    EXPECT_EQ(w.ColorsUsed(), 256);
    EXPECT_EQ(w.ColorsImportant(), 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) w.RowBits(y)[x] = std::uint8_t(y * 5 + x);
    // Only rows 0 to Height - 1 are accepted, on both sides.
    EXPECT_EQ(ErrorOf([&] { w.RowBits(3); }), "Scan line index out of range");
    EXPECT_EQ(ErrorOf([&] { w.RowBits(-1); }), "Scan line index out of range");
  }
  // Released, the writer has handed its image over: 8 bits, bottom-up rows padded to 4 bytes.
  ASSERT_EQ(target.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(target.Width(), 5);
  EXPECT_EQ(target.Height(), 3);
  EXPECT_EQ(target.RowOrder(), TRowOrder::BottomUp);
  // A 5-byte row pads to 8 bytes. The stride is negative because rows are stored bottom-up, which
  // gives 3 * 8 = 24 bytes in all.
  EXPECT_EQ(target.Stride(), -8);
  ASSERT_EQ(target.Bits().size(), 24u);
  // The bottom row is y = 2, and its first byte is 2*5 + 0 = 10.
  EXPECT_EQ(target.Bits()[0], 10);  // the first stored row is the bottom row
  // Byte 16 starts the third stored row, which is y = 0, so it holds 0.
  EXPECT_EQ(target.Bits()[16], 0);  // top row, stored last
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(target.GetIndex(x, y), y * 5 + x);
  ASSERT_EQ(target.ColorTable().size(), 256u);
  // Palette entry {40, 50, 60} is stored blue first, as {60, 50, 40}.
  EXPECT_EQ(target.ColorTable()[1], (TRGBQuad{60, 50, 40, 0}));
  EXPECT_EQ(target.ColorTable()[3], TRGBQuad{});
  EXPECT_EQ(target.ColorTable()[255], TRGBQuad{});

  // Without a palette the table is all black; a 24-bit writer has none.
  TBitmap t2, t3;
  {
    TDIBWriter w(t2, TPixelFormat::pf8bit, 2, 2, nullptr);
    EXPECT_EQ(w.ColorsImportant(), 0);
  }
  EXPECT_EQ(t2.ColorTable(), std::vector<TRGBQuad>(256));
  {
    TDIBWriter w(t3, TPixelFormat::pf24bit, 2, 2, &palette);
    // In a 24-bit row, byte 5 is the third byte of pixel 1, which is its red channel.
    w.RowBits(1)[5] = 7;
  }
  EXPECT_EQ(t3.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_TRUE(t3.ColorTable().empty());
  EXPECT_EQ(GetRValue(t3.GetPixel(1, 1)), 7);

  TBitmap t4;
  struct Bad {
    TPixelFormat Format;
    int W, H;
    std::string Error;
  };
  // Only 8-bit and 24-bit formats are accepted, and both dimensions must be positive.
  for (const Bad& b : {Bad{TPixelFormat::pf4bit, 2, 2, "Unsupported PixelFormat"},
                       Bad{TPixelFormat::pf32bit, 2, 2, "Unsupported PixelFormat"},
                       Bad{TPixelFormat::pfDevice, 2, 2, "Unsupported PixelFormat"},
                       Bad{TPixelFormat::pf8bit, 0, 2, "Invalid image dimensions"},
                       Bad{TPixelFormat::pf8bit, 2, 0, "Invalid image dimensions"},
                       Bad{TPixelFormat::pf24bit, -3, 2, "Invalid image dimensions"}})
    EXPECT_EQ(ErrorOf([&] { TDIBWriter w(t4, b.Format, b.W, b.H, &palette); }), b.Error);
  TBitmap t5;
  TDIBWriter w(t5, TPixelFormat::pf8bit, 2, 2, &palette);
  // UpdateBitmap hands the image to the target at once. Row access afterwards fails instead of
  // writing into the bitmap that was handed over.
  w.UpdateBitmap();
  EXPECT_EQ(ErrorOf([&] { w.RowBits(0); }), "Image has no DIB");
}

TEST(DIBReader, ConvertsInPlaceAndReadsRowsFromTheTop) {
  // The bitmap is bottom-up in device format, and y = 0 is its top row.
  TBitmap b(3, 2, TPixelFormat::pfDevice, TRowOrder::BottomUp);
  b.SetPixel(2, 0, RGBColor(1, 2, 3));
  // The reader converts the bitmap itself to 24 bits.
  TDIBReader r(b, TPixelFormat::pf24bit);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  // RowBits(0) is the top row even though storage is bottom-up. Pixel 2 starts at byte 6 in blue,
  // green, red order.
  EXPECT_EQ(r.RowBits(0)[6], 3);  // blue, green, red
  EXPECT_EQ(r.RowBits(0)[7], 2);
  EXPECT_EQ(r.RowBits(0)[8], 1);
  EXPECT_EQ(r.Width(), 3);
  EXPECT_EQ(r.Height(), 2);
}

TEST(Factories, LookupAndEngineClasses) {
  const TPalette p = {{0, 0, 0, 0}};
  // Only these three methods get arithmetic lookups. Every other method falls to the Slow kind
  // below.
  EXPECT_EQ(MakeColorLookup(p, TColorReduction::rmMonochrome)->Kind(), TLookupKind::Monochrome);
  EXPECT_EQ(MakeColorLookup(p, TColorReduction::rmGrayScale)->Kind(), TLookupKind::GrayScale);
  EXPECT_EQ(MakeColorLookup(p, TColorReduction::rmNetscape)->Kind(), TLookupKind::Netscape);
  for (auto m : {TColorReduction::rmWindows20, TColorReduction::rmWindows256, TColorReduction::rmWindowsGray,
                 TColorReduction::rmQuantize, TColorReduction::rmQuantizeWindows, TColorReduction::rmPalette}) {
    auto l = MakeColorLookup(p, m);
    ASSERT_EQ(l->Kind(), TLookupKind::Slow);
    EXPECT_EQ(static_cast<TSlowColorLookup&>(*l).Search(), TNearestSearch::Fast);
    // FColors is the palette size, 1 here.
    EXPECT_EQ(l->FColors, 1);
  }
  // The default search is global. It is set back to Fast straight away so that later lookups and
  // other tests see Fast again.
  SetDefaultNearestSearch(TNearestSearch::BruteForce);
  EXPECT_EQ(static_cast<TSlowColorLookup&>(*MakeColorLookup(p, TColorReduction::rmQuantize)).Search(),
            TNearestSearch::BruteForce);
  SetDefaultNearestSearch(TNearestSearch::Fast);

  TSlowColorLookup l(p);
  // Each dithering mode maps to its own engine class; the width 3 and lookup l only serve to
  // construct it.
  EXPECT_NE(dynamic_cast<TFloydSteinbergDitherer*>(MakeDitherer(TDitherMode::dmFloydSteinberg, 3, l).get()), nullptr);
  EXPECT_NE(dynamic_cast<TStuckiDitherer*>(MakeDitherer(TDitherMode::dmStucki, 3, l).get()), nullptr);
  EXPECT_NE(dynamic_cast<TSierraDitherer*>(MakeDitherer(TDitherMode::dmSierra, 3, l).get()), nullptr);
  EXPECT_NE(dynamic_cast<TJaJuNiDitherer*>(MakeDitherer(TDitherMode::dmJaJuNI, 3, l).get()), nullptr);
  EXPECT_NE(dynamic_cast<TSteveArcheDitherer*>(MakeDitherer(TDitherMode::dmSteveArche, 3, l).get()), nullptr);
  EXPECT_NE(dynamic_cast<TBurkesDitherer*>(MakeDitherer(TDitherMode::dmBurkes, 3, l).get()), nullptr);
  auto plain = MakeDitherer(TDitherMode::dmNearest, 3, l);
  const TDitherEngine& engine = *plain;
  // dmNearest gives the plain base engine, not a subclass.
  EXPECT_EQ(typeid(engine), typeid(TDitherEngine));
}

TEST(QuantizeBitmap, BruteForceLookupGivesTheSameBitmap) {
  for (TDitherMode m : {TDitherMode::dmFloydSteinberg, TDitherMode::dmStucki, TDitherMode::dmNearest}) {
    // Two fresh gradients, because each reduction converts its source in place.
    TBitmap a = Gradient(33, 21), b = Gradient(33, 21);
    TBitmap fast = QuantizeBitmap(a, TColorReduction::rmQuantize, m, 8, nullptr);
    SetDefaultNearestSearch(TNearestSearch::BruteForce);
    TBitmap brute = QuantizeBitmap(b, TColorReduction::rmQuantize, m, 8, nullptr);
    // The default is restored before the comparisons, so a failed check cannot leave brute force
    // set for later tests.
    SetDefaultNearestSearch(TNearestSearch::Fast);
    EXPECT_EQ(std::vector<std::uint8_t>(fast.Bits().begin(), fast.Bits().end()),
              std::vector<std::uint8_t>(brute.Bits().begin(), brute.Bits().end()));
    // Both searches must give identical bytes and tables in every mode, including the
    // error-diffusing ones.
    EXPECT_EQ(fast.ColorTable(), brute.ColorTable());
  }
}

TEST(QuantizeBitmapGroup, EachBitmapAsQuantizeBitmapMakesIt) {
  // Two together (one size, Floyd-Steinberg on the octree), and the cases that go one after the
  // other; also with the 32-bit sources read as they are, and four of them at once.
  struct Case {
    int WA, HA, WB, HB;
    TColorReduction Method;
    TDitherMode Mode;
  };
  const Case cases[] = {{33, 21, 33, 21, TColorReduction::rmQuantize, TDitherMode::dmFloydSteinberg},
                        {1, 1, 1, 1, TColorReduction::rmQuantize, TDitherMode::dmFloydSteinberg},
                        {33, 21, 33, 20, TColorReduction::rmQuantize, TDitherMode::dmFloydSteinberg},
                        {33, 21, 32, 21, TColorReduction::rmQuantize, TDitherMode::dmFloydSteinberg},
                        {33, 21, 33, 21, TColorReduction::rmQuantize, TDitherMode::dmStucki},
                        {33, 21, 33, 21, TColorReduction::rmGrayScale, TDitherMode::dmFloydSteinberg},
                        {33, 21, 33, 21, TColorReduction::rmNone, TDitherMode::dmFloydSteinberg}};
  for (const Case& c : cases) {
    // Two different pictures: the second is the first turned around.
    TBitmap a = Gradient(c.WA, c.HA), b(c.WB, c.HB, TPixelFormat::pfDevice);
    for (int y = 0; y < c.HB; ++y)
      for (int x = 0; x < c.WB; ++x) b.SetPixel(x, y, a.GetPixel((c.WA - 1 - x) % c.WA, (c.HA - 1 - y) % c.HA));
    // Every call converts its own sources, so each run gets untouched copies.
    TBitmap a2 = a, b2 = b, a3 = a, b3 = b, a4 = a, b4 = b, a5 = a, b5 = b;
    TBitmap* pairOf[] = {&a, &b};
    TBitmap* wideOf[] = {&a3, &b3};
    // The order a4, b4, b5, a5 means four[2] is matched against aloneB and four[3] against aloneA
    // below.
    TBitmap* fourOf[] = {&a4, &b4, &b5, &a5};
    const std::vector<TBitmap> pair = QuantizeBitmapGroup(pairOf, c.Method, c.Mode, 8, nullptr);
    // With the last argument true, the sources end up 32-bit rather than 24-bit, as checked after
    // the loop. The bitmaps must still equal the ones made singly.
    const std::vector<TBitmap> wide = QuantizeBitmapGroup(wideOf, c.Method, c.Mode, 8, nullptr, true);
    const std::vector<TBitmap> four = QuantizeBitmapGroup(fourOf, c.Method, c.Mode, 8, nullptr, true);
    const TBitmap aloneA = QuantizeBitmap(a2, c.Method, c.Mode, 8, nullptr);
    const TBitmap aloneB = QuantizeBitmap(b2, c.Method, c.Mode, 8, nullptr);
    const std::string what = std::to_string(c.WA) + "x" + std::to_string(c.HA) + " " + std::to_string(c.WB) + "x" +
                             std::to_string(c.HB) + " method " + std::to_string(int(c.Method)) + " mode " +
                             std::to_string(int(c.Mode));
    for (const auto& [paired, alone] :
         {std::pair{&pair[0], &aloneA}, std::pair{&pair[1], &aloneB}, std::pair{&wide[0], &aloneA},
          std::pair{&wide[1], &aloneB}, std::pair{&four[0], &aloneA}, std::pair{&four[1], &aloneB},
          std::pair{&four[2], &aloneB}, std::pair{&four[3], &aloneA}}) {
      EXPECT_EQ(paired->PixelFormat(), alone->PixelFormat()) << what;
      EXPECT_EQ(std::vector<std::uint8_t>(paired->Bits().begin(), paired->Bits().end()),
                std::vector<std::uint8_t>(alone->Bits().begin(), alone->Bits().end()))
          << what;
      EXPECT_EQ(paired->ColorTable(), alone->ColorTable()) << what;
    }
    // rmNone leaves its sources as they were, so the format checks apply only to the reducing
    // methods.
    if (c.Method != TColorReduction::rmNone) {
      EXPECT_EQ(a.PixelFormat(), TPixelFormat::pf24bit) << what;
      EXPECT_EQ(a3.PixelFormat(), TPixelFormat::pf32bit) << what;
    }
  }
}

TEST(QuantizeBitmap, ThirtyTwoBitRowsReadAsTheyAreGiveTheSameBitmapForEveryMode) {
  // The fourth byte of a pixel holds rubbish: it must not be read. Floyd-Steinberg's vector rows
  // in both their encodings where the processor has AVX2.
  const bool avx2 = TFloydSteinbergDitherer::UseAVX2;
  for (TDitherMode m :
       {TDitherMode::dmNearest, TDitherMode::dmFloydSteinberg, TDitherMode::dmStucki, TDitherMode::dmSteveArche}) {
    for (TNearestSearch search : {TNearestSearch::Fast, TNearestSearch::BruteForce}) {
      // Where the processor lacks AVX2 both passes use false. The saved flag is put back after all
      // the loops.
      for (bool wide : {false, avx2}) {
        TFloydSteinbergDitherer::UseAVX2 = wide;
        // b starts as a copy of a, and its fourth byte per pixel is then overwritten with a value
        // that varies by pixel.
        TBitmap a = Gradient(33, 21), b = a;
        for (int y = 0; y < 21; ++y)
          for (int x = 0; x < 33; ++x) b.ScanLine(y)[x * 4 + 3] = std::uint8_t(x * 31 + y);
        SetDefaultNearestSearch(search);
        const TBitmap converted = QuantizeBitmap(a, TColorReduction::rmQuantize, m, 8, nullptr);
        // a is converted before it is read, while b is read with its 4-byte pixels as they are.
        // The two results must match exactly.
        const TBitmap asIs = QuantizeBitmap(b, TColorReduction::rmQuantize, m, 8, nullptr, true);
        // The search is set back to Fast before the checks, so a failure cannot leak brute force
        // into later cases.
        SetDefaultNearestSearch(TNearestSearch::Fast);
        EXPECT_EQ(std::vector<std::uint8_t>(converted.Bits().begin(), converted.Bits().end()),
                  std::vector<std::uint8_t>(asIs.Bits().begin(), asIs.Bits().end()))
            << "mode " << int(m) << " search " << int(search);
        EXPECT_EQ(converted.ColorTable(), asIs.ColorTable());
      }
    }
  }
  TFloydSteinbergDitherer::UseAVX2 = avx2;
}

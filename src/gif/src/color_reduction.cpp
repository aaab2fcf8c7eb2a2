/*
 * Turns a bitmap into an 8-bit indexed one: it picks a palette (a fixed table, a custom palette,
 * or an octree palette built from the image's own pixels), builds a colour lookup for that
 * palette, and runs a dither engine row by row from a TDIBReader into a TDIBWriter. TReduction
 * holds these pieces for one bitmap; Prepare must run before Row, and Finish hands the written
 * rows to the result. QuantizeBitmapGroup prepares several bitmaps and, when all of them have
 * Floyd-Steinberg engines that can run together, dithers their rows in one grouped pass; otherwise
 * each bitmap is done on its own. A process-wide setting chooses the nearest-colour search for the
 * lookups made here.
 */
#include "gif/color_reduction.h"

#include <algorithm>
#include <new>
#include <optional>

#include "graphics/stage_times.h"

namespace clipsmith {

namespace {

// Each TSlowColorLookup keeps the search it was built with, so a change here reaches only lookups
// made after it.
TNearestSearch gDefaultNearestSearch = TNearestSearch::Fast;

}  // namespace

TNearestSearch DefaultNearestSearch() { return gDefaultNearestSearch; }
void SetDefaultNearestSearch(TNearestSearch search) { gDefaultNearestSearch = search; }

// ---------------------------------------------------------------------------------------------
// Row access.

TDIBReader::TDIBReader(TBitmap& Bitmap, TPixelFormat PixelFormat) : TDIB(&Bitmap, PixelFormat) {
  // The caller's bitmap is itself converted when its format differs, so that every row the reader
  // hands out is in the format asked for.
  if (Bitmap.PixelFormat() != PixelFormat) Bitmap.SetPixelFormat(PixelFormat);
}

TDIBWriter::TDIBWriter(TBitmap& Bitmap, TPixelFormat PixelFormat, int Width, int Height, const TPalette* Palette)
    : TDIB(&Bitmap, PixelFormat), FPalette(Palette), FWidth(Width), FHeight(Height) {
  if (PixelFormat != TPixelFormat::pf8bit && PixelFormat != TPixelFormat::pf24bit)
    throw GIFException(gifmsg::sInvalidPixelFormat);
  if (Width <= 0 || Height <= 0) throw GIFException(gifmsg::sBadDimension);
  // An 8-bit colour table always has 256 entries. Entries past the palette stay zero, and
  // FColorsImportant records how many are real; TRGBQuad stores blue first.
  if (PixelFormat == TPixelFormat::pf8bit) {
    FColorTable.assign(256, TRGBQuad{});
    const std::size_t n = FPalette ? std::min<std::size_t>(FPalette->size(), 256) : 0;
    for (std::size_t i = 0; i < n; ++i) {
      const TPaletteEntry& e = (*FPalette)[i];
      FColorTable[i] = {e.peBlue, e.peGreen, e.peRed, 0};
    }
    FColorsImportant = int(n);
  }
}

// A writer that goes out of scope without UpdateBitmap still fills its target.
TDIBWriter::~TDIBWriter() {
  try {
    UpdateBitmap();
  } catch (...) {
    // Only a refused allocation can fail here; the target then keeps what it had.
  }
}

// Allocated lazily, on the first RowBits or UpdateBitmap, with rows stored bottom-up; a refused
// allocation becomes a GIFException.
void TDIBWriter::AllocateBits() {
  try {
    FDIBBits = TBitmap(FWidth, FHeight, FPixelFormat, TRowOrder::BottomUp);
  } catch (const std::bad_alloc&) {
    throw GIFException(gifmsg::sOutOfMemDIB);
  }
  FDIBBits.ColorTable() = FColorTable;
  FHasBits = true;
}

// After hand-over the rows belong to the target bitmap, so any further write is refused.
std::uint8_t* TDIBWriter::RowBits(int Y) {
  if (FHandedOver) throw GIFException(gifmsg::sNoDIB);
  if (!FHasBits) AllocateBits();
  if (Y < 0 || Y >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
  return FDIBBits.ScanLine(Y);
}

// Moves the rows into the target only once; later calls do nothing. When no row was ever asked
// for, the target still receives a bitmap of the full size.
void TDIBWriter::UpdateBitmap() {
  if (FHandedOver) return;
  if (!FHasBits) AllocateBits();
  *FBitmap = std::move(FDIBBits);
  FHandedOver = true;
}

// ---------------------------------------------------------------------------------------------
// Palettes.

TPalette FixedPalette(TColorReduction ColorReduction, const TPalette* CustomPalette) {
  // The default branch returns an empty palette, which Prepare then treats as final, leaving the
  // result empty.
  TPalette p;
  switch (ColorReduction) {
    case TColorReduction::rmWindows20:
      return SystemPalette20();
    case TColorReduction::rmWindows256:
      return HalftonePalette();
    case TColorReduction::rmWindowsGray:
      for (std::uint8_t g : {0, 128, 192, 255}) p.push_back({g, g, g, 0});
      return p;
    case TColorReduction::rmMonochrome:
      return {{0, 0, 0, 0}, {255, 255, 255, 0}};
    case TColorReduction::rmGrayScale:
      for (int i = 0; i < 256; ++i) p.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
      return p;
    case TColorReduction::rmNetscape:
      // Six levels per channel in steps of 51, 216 entries, blue fastest. For example, r=1, g=0,
      // b=2 is entry 36+0+2 = 38, colour (51, 0, 102).
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b)
            p.push_back({std::uint8_t(51 * r), std::uint8_t(51 * g), std::uint8_t(51 * b), 0});
      return p;
    case TColorReduction::rmPalette:
      // An index is one byte: entries past 256 could never be used.
      if (CustomPalette)
        p.assign(CustomPalette->begin(), CustomPalette->begin() + std::ptrdiff_t(std::min<std::size_t>(CustomPalette->size(), 256)));
      // rmPalette with no custom palette, or with an empty one, throws.
      if (p.empty()) throw GIFException(gifmsg::sInvalidPalette);
      return p;
    default:
      return p;
  }
}

// Count is clamped to 0..min(size, 256). With system colours, the 20 system entries come first and
// at most 236 quads follow. For example, Count 300 with 256 quads becomes 256, then 236, giving
// 256 entries in all.
TPalette PaletteFromQuads(std::span<const TRGBQuad> Quads, int Count, bool WithSystemColors) {
  Count = std::clamp(Count, 0, int(std::min<std::size_t>(Quads.size(), 256)));
  TPalette p;
  if (WithSystemColors) {
    Count = std::min(Count, 236);
    p = SystemPalette20();
  }
  p.reserve(p.size() + std::size_t(Count));
  for (int i = 0; i < Count; ++i) {
    const TRGBQuad& q = Quads[std::size_t(i)];
    p.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue, q.rgbReserved});
  }
  return p;
}

// Leaves room for the 20 system colours. The leaf count is read before the quantizer's scope
// closes, and the quantizer is freed before the palette is built.
TPalette BuildOctreePalette(TDIBReader& Reader, int Colors, int ColorBits, bool WithSystemColors) {
  if (WithSystemColors) Colors = std::min(Colors, 236);
  TRGBQuadArray table{};
  int count;
  {
    TDIBQuantizer quantizer(Colors, ColorBits);
    quantizer.ProcessImage(Reader);
    quantizer.GetColorTable(table);
    count = quantizer.FLeafCount;
  }
  return PaletteFromQuads(table, count, WithSystemColors);
}

// ---------------------------------------------------------------------------------------------
// Lookups, engines and the reduction.

std::unique_ptr<TColorLookup> MakeColorLookup(const TPalette& Palette, TColorReduction ColorReduction) {
  // Three reductions have lookups of their own; every other palette, custom and octree ones
  // included, is searched entry by entry.
  switch (ColorReduction) {
    case TColorReduction::rmMonochrome: return std::make_unique<TMonochromeLookup>(Palette);
    case TColorReduction::rmGrayScale: return std::make_unique<TGrayScaleLookup>(Palette);
    case TColorReduction::rmNetscape: return std::make_unique<TNetscapeColorLookup>(Palette);
    default: return std::make_unique<TSlowColorLookup>(Palette, DefaultNearestSearch());
  }
}

// A mode not listed here gives nullptr, and Prepare then stops with an empty result.
std::unique_ptr<TDitherEngine> MakeDitherer(TDitherMode DitherMode, int Width, TColorLookup& Lookup) {
  switch (DitherMode) {
    case TDitherMode::dmNearest: return std::make_unique<TDitherEngine>(Width, Lookup);
    case TDitherMode::dmFloydSteinberg: return std::make_unique<TFloydSteinbergDitherer>(Width, Lookup);
    case TDitherMode::dmStucki: return std::make_unique<TStuckiDitherer>(Width, Lookup);
    case TDitherMode::dmSierra: return std::make_unique<TSierraDitherer>(Width, Lookup);
    case TDitherMode::dmJaJuNI: return std::make_unique<TJaJuNiDitherer>(Width, Lookup);
    case TDitherMode::dmSteveArche: return std::make_unique<TSteveArcheDitherer>(Width, Lookup);
    case TDitherMode::dmBurkes: return std::make_unique<TBurkesDitherer>(Width, Lookup);
  }
  return nullptr;
}

namespace {

// One bitmap's reduction between its palette and its rows: what QuantizeBitmap and
// QuantizeBitmapGroup share.
struct TReduction {
  TBitmap Result;
  std::optional<TDIBReader> Reader;
  TPalette Palette;
  std::unique_ptr<TColorLookup> Lookup;
  std::unique_ptr<TDitherEngine> Engine;
  std::optional<TDIBWriter> Writer;

  // Everything up to the rows; false when the result is already final (rmNone, or an empty
  // palette or engine, which leave it empty).
  bool Prepare(TBitmap& Bitmap, TColorReduction ColorReduction, TDitherMode DitherMode, int ReductionBits,
               const TPalette* CustomPalette, bool ReadWideAsIs) {
    // With no reduction, the result is a 24-bit copy with no palette.
    if (ColorReduction == TColorReduction::rmNone) {
      Result = Bitmap;
      Result.SetPixelFormat(TPixelFormat::pf24bit);
      return false;
    }
    // More than 8 bits would ask for palettes whose indices do not fit in a byte.
    if (ReductionBits < 1 || ReductionBits > 8) throw GIFException(gifmsg::sInvalidBitSize);
    // 32-bit sources are read as they are only when asked; otherwise the reader converts to
    // 24-bit. SourceBytes below must match this choice.
    const bool wide = ReadWideAsIs && Bitmap.BitsPerPixel() == 32;
    {
      TStageTimer timer(TStage::Other);
      Reader.emplace(Bitmap, wide ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    }
    {
      TStageTimer timer(TStage::Octree);
      switch (ColorReduction) {
        case TColorReduction::rmQuantize:
          // For example, ReductionBits 8 asks for 256 colours, or 236 plus the 20 system colours
          // with rmQuantizeWindows.
          Palette = BuildOctreePalette(*Reader, 1 << ReductionBits, 6, false);
          break;
        case TColorReduction::rmQuantizeWindows:
          Palette = BuildOctreePalette(*Reader, 1 << ReductionBits, 6, true);
          break;
        default:
          Palette = FixedPalette(ColorReduction, CustomPalette);
          break;
      }
    }
    Lookup = MakeColorLookup(Palette, ColorReduction);
    // A lookup with no colours cannot map any pixel, so the result stays empty.
    if (Lookup->FColors == 0) return false;
    Engine = MakeDitherer(DitherMode, Reader->Width(), *Lookup);
    if (!Engine) return false;
    Engine->SourceBytes = wide ? 4 : 3;
    Writer.emplace(Result, TPixelFormat::pf8bit, Reader->Width(), Reader->Height(), &Palette);
    // Reset makes the first row run left to right from column 0.
    Engine->Reset();
    return true;
  }

  void Row(int y) {
    // The engine walks the row in its current direction. NextLine then reverses the direction and
    // carries the error terms, so it must follow every row.
    Engine->DitherRow(Reader->RowBits(y), Writer->RowBits(y));
    Engine->NextLine();
  }

  // A writer exists only after a full Prepare; otherwise Result is already final (the rmNone copy)
  // or empty.
  TBitmap Finish() {
    if (Writer) Writer->UpdateBitmap();
    return std::move(Result);
  }
};

}  // namespace

TBitmap QuantizeBitmap(TBitmap& Bitmap, TColorReduction ColorReduction, TDitherMode DitherMode, int ReductionBits,
                       const TPalette* CustomPalette, bool ReadWideAsIs) {
  TReduction r;
  if (!r.Prepare(Bitmap, ColorReduction, DitherMode, ReductionBits, CustomPalette, ReadWideAsIs)) return r.Finish();
  TStageTimer timer(TStage::Dithering);
  for (int y = 0; y < r.Reader->Height(); ++y) r.Row(y);
  return r.Finish();
}

std::vector<TBitmap> QuantizeBitmapGroup(std::span<TBitmap* const> Bitmaps, TColorReduction ColorReduction,
                                         TDitherMode DitherMode, int ReductionBits, const TPalette* CustomPalette,
                                         bool ReadWideAsIs) {
  // One reduction per bitmap. rows[k] says whether bitmap k still needs dithering.
  std::vector<TReduction> r(Bitmaps.size());
  std::vector<bool> rows(Bitmaps.size());
  for (std::size_t k = 0; k < Bitmaps.size(); ++k)
    rows[k] = r[k].Prepare(*Bitmaps[k], ColorReduction, DitherMode, ReductionBits, CustomPalette, ReadWideAsIs);
  TStageTimer timer(TStage::Dithering);
  std::array<TFloydSteinbergDitherer*, TFloydSteinbergDitherer::kMaxGroup> engines{};
  std::array<const TFloydSteinbergDitherer*, TFloydSteinbergDitherer::kMaxGroup> constant{};
  // Grouping needs 2..kMaxGroup bitmaps, every one of which needs rows, has a Floyd-Steinberg
  // engine and has the first bitmap's height. The loop stops at the first bitmap that fails.
  bool together = Bitmaps.size() >= 2 && Bitmaps.size() <= engines.size();
  for (std::size_t k = 0; together && k < Bitmaps.size(); ++k) {
    engines[k] = dynamic_cast<TFloydSteinbergDitherer*>(r[k].Engine.get());
    constant[k] = engines[k];
    together = rows[k] && engines[k] && r[k].Reader->Height() == r[0].Reader->Height();
  }
  const std::size_t n = Bitmaps.size();
  // CanGroup further demands equal widths, source bytes, directions and positions, and fast
  // lookups. The callback then supplies every bitmap's source and destination row for each y.
  if (together && TFloydSteinbergDitherer::CanGroup(std::span(constant.data(), n))) {
    TFloydSteinbergDitherer::DitherRowsGroup(std::span(engines.data(), n), r[0].Reader->Height(),
                                             [&](int y, const std::uint8_t** src, std::uint8_t** dst) {
                                               for (std::size_t k = 0; k < n; ++k) {
                                                 src[k] = r[k].Reader->RowBits(y);
                                                 dst[k] = r[k].Writer->RowBits(y);
                                               }
                                             });
  } else {
    // Each bitmap goes on its own, in order; bitmaps whose Prepare returned false are skipped.
    for (std::size_t k = 0; k < n; ++k)
      if (rows[k])
        for (int y = 0; y < r[k].Reader->Height(); ++y) r[k].Row(y);
  }
  std::vector<TBitmap> out;
  out.reserve(n);
  // Results come out in the order of the input bitmaps, including the final ones from Prepare.
  for (TReduction& reduction : r) out.push_back(reduction.Finish());
  return out;
}

}  // namespace clipsmith

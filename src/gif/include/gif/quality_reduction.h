// Frames reduced for size and fidelity at a chosen quality: a palette per frame that minimises
// the error of the frame's own colours, each pixel its nearest entry, pixels close enough to
// what is already on screen left as they are, and below the top levels fewer colours and LZW
// strings that go on with a nearby value. Each frame comes out as what it changes on screen,
// ready to be written.
//
// Measured and left out, since they moved the curve of bytes against PSNR the wrong way: error
// diffusion (at full strength the panned photo came out 18 % larger and 3.5 dB worse; at a
// fifth of it 1 % larger, no better in PSNR and no different to the eye), and keeping the
// palette of the frame before while it served nearly as well (the photo 0.4 % larger and
// 0.5 dB worse; testsrc2 0.8 % smaller but 0.8 dB worse, where the levels trade 1 % for 0.14 dB).
//
// Everything is integer arithmetic in a fixed order: the same frames give the same bytes on
// every machine, which the exact size estimate relies on.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gif/color_lookup.h"
#include "gif/frame_difference.h"
#include "graphics/bitmap.h"

namespace clipsmith {

inline constexpr int kMinQuality = 1;
inline constexpr int kMaxQuality = 100;

// What one quality level turns into.
struct TQualityParams {
  int Colors = 255;  // palette entries at most (one index stays free for transparency)
  // A pixel keeps what the screen shows when that is at most this much (squared distance)
  // further from the source than the value it would be drawn with.
  int KeepBias = 0;
  // A pixel also keeps what the screen shows while its source has moved at most this much
  // (squared distance) from what it was when last drawn: the noise of a still scene, with no
  // drift beyond it.
  int NoiseLimit = 0;
  // LZW strings may go on with a value whose colour is at most this much (squared distance)
  // further from the source than the pixel's own.
  int LossyTolerance = 0;
};

TQualityParams QualityParamsFor(int quality);

// A colour histogram of a frame: the pixels counted in cells of 8 x 8 x 8 levels, each cell
// with the sums of its pixels, so that cell means are exact.
struct TColorHistogram {
  struct TCell {
    std::uint32_t Count = 0;
    std::uint64_t Red = 0, Green = 0, Blue = 0;
  };
  std::vector<TCell> Cells;          // 32 x 32 x 32, red slowest
  std::vector<std::uint32_t> Used;   // the cells with pixels, in ascending order
  // The frame's distinct colours (blue << 16 | green << 8 | red) when it has at most 255;
  // empty when it has more.
  std::vector<std::uint32_t> Exact;
};

// Reads a frame as 24-bit colour rows (blue, green, red), greyed when asked: the form the
// quality reduction works on.
struct TQualitySource {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Pixels;  // Width x Height x 3, top row first
};
TQualitySource QualitySourceOf(const TBitmap& frame, bool gray);

TColorHistogram HistogramOf(const TQualitySource& source);

// At most `colors` entries chosen to minimise the squared error of the histogram's pixels:
// the exact colours when there are few enough, else boxes split where the error drops most,
// then refined by a few rounds of moving each entry to the mean of the pixels nearest it.
// Entries in a fixed order; no two alike.
TPalette QualityPalette(const TColorHistogram& histogram, int colors);

// What stays from frame to frame: the picture on screen and what it was drawn from.
struct TQualityScreen {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;  // blue << 16 | green << 8 | red; empty before the first frame
  // The source of each pixel when it was last drawn: blue, green, red, as the source's rows.
  std::vector<std::uint8_t> Drawn;
};

// A frame after the parts that need no screen (made on any worker while the frame before is
// still being reduced): its source and its palette with the palette's lookup.
struct TQualityPrepared {
  TQualitySource Source;
  TColorHistogram Histogram;
  TPalette Palette;
  std::unique_ptr<TSlowColorLookup> Lookup;
};
// Both searches give the same bytes; the brute-force one is the reference.
TQualityPrepared PrepareQualityFrame(const TBitmap& frame, bool gray, const TQualityParams& params,
                                     TNearestSearch search = TNearestSearch::Fast);

// Reduces the prepared frame against the screen and draws it there: the frame to write.
TFrameDifference ReduceQualityFrame(TQualityPrepared& frame, TQualityScreen& screen, const TQualityParams& params);

}  // namespace clipsmith

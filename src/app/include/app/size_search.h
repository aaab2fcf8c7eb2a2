// Finding a size of a GIF that fits in a number of bytes. GIF size grows with the frame's area
// but not steadily (a slightly wider frame can dither and compress to fewer bytes), so sizes are
// measured, never predicted into the result: every pass converts the clip once into several
// sizes at a time, counted, and the next pass aims between the largest size that fitted and the
// next larger one measured, along the power law the two suggest.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/conversion_options.h"

namespace clipsmith {

class TSizeSearch {
 public:
  // The fewest pixels the shorter side may have.
  static constexpr int kMinShorterSide = 16;
  // The second pass converts no more pixels than this many full-size frames in all, a third
  // (when the second missed nine tenths of the limit) half as many; there is no fourth. The
  // first converts about 1.2: the time stays within 2.5 conversions but where the curve is wild.
  static constexpr double kPassArea = 1.0;
  static constexpr int kMaxPasses = 3;

  TSizeSearch(TGIFSize full, std::uint64_t limit);

  // The sizes to convert in the next pass, the largest first; empty when the search is over.
  std::vector<TGIFSize> NextPass();
  void Measured(TGIFSize size, std::uint64_t bytes);

  struct TPoint {
    TGIFSize Size;
    std::uint64_t Bytes = 0;
  };
  // The measured size with the most bytes within the limit (the larger size on a tie).
  std::optional<TPoint> Best() const;
  // Even the smallest size allowed was measured over the limit.
  bool NothingFits() const;
  // The smallest size allowed: kMinShorterSide on the shorter side (the full size when smaller).
  TGIFSize Smallest() const { return SizeOf(FMinSide); }
  // The size with this many pixels on the shorter side, the proportions kept.
  TGIFSize SizeOf(int shorterSide) const;
  int Passes() const { return FPasses; }

 private:
  int ShorterOf(TGIFSize size) const;
  bool Done() const;

  TGIFSize FFull;
  std::uint64_t FLimit;
  int FShorter, FLonger;
  bool FWide;
  int FMinSide;
  int FPasses = 0;
  std::vector<TPoint> FPoints;  // keyed by the shorter side of each size
  std::vector<int> FSides;
};

}  // namespace clipsmith

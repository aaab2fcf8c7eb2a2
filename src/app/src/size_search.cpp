#include "app/size_search.h"

#include <algorithm>
#include <cmath>

namespace clipsmith {

TSizeSearch::TSizeSearch(TGIFSize full, std::uint64_t limit)
    : FFull(full),
      FLimit(limit),
      FShorter(std::min(full.Width, full.Height)),
      FLonger(std::max(full.Width, full.Height)),
      FWide(full.Width >= full.Height),
      FMinSide(std::min(kMinShorterSide, std::min(full.Width, full.Height))) {}

TGIFSize TSizeSearch::SizeOf(int shorterSide) const {
  if (shorterSide >= FShorter) return FFull;
  const int longer = std::max(1, int(std::lround(double(FLonger) * shorterSide / FShorter)));
  return FWide ? TGIFSize{longer, shorterSide} : TGIFSize{shorterSide, longer};
}

int TSizeSearch::ShorterOf(TGIFSize size) const { return FWide ? size.Height : size.Width; }

void TSizeSearch::Measured(TGIFSize size, std::uint64_t bytes) {
  FPoints.push_back({size, bytes});
  FSides.push_back(size == FFull ? FShorter : ShorterOf(size));
}

std::optional<TSizeSearch::TPoint> TSizeSearch::Best() const {
  std::optional<TPoint> best;
  for (std::size_t i = 0; i < FPoints.size(); ++i) {
    const TPoint& p = FPoints[i];
    if (p.Bytes > FLimit) continue;
    if (!best || p.Bytes > best->Bytes ||
        (p.Bytes == best->Bytes && std::int64_t(p.Size.Width) * p.Size.Height >
                                       std::int64_t(best->Size.Width) * best->Size.Height))
      best = p;
  }
  return best;
}

bool TSizeSearch::NothingFits() const {
  for (std::size_t i = 0; i < FPoints.size(); ++i)
    if (FSides[i] == FMinSide && FPoints[i].Bytes > FLimit) return true;
  return false;
}

bool TSizeSearch::Done() const {
  if (FPasses == 0) return false;
  if (NothingFits() || FPasses >= kMaxPasses) return true;
  const auto best = Best();
  // The full size fits: nothing to make smaller.
  if (best && best->Size == FFull) return true;
  // Nine tenths of the limit used is the goal.
  return best && double(best->Bytes) >= 0.9 * double(FLimit);
}

std::vector<TGIFSize> TSizeSearch::NextPass() {
  if (Done()) return {};
  std::vector<int> sides;
  if (FPasses == 0) {
    // The full size, and two smaller probes and the smallest allowed, which together cost about
    // a fifth of the full size: the shape of the curve below the full size, and whether
    // anything fits at all.
    sides = {FShorter, int(std::lround(FShorter * 0.4)), int(std::lround(FShorter * 0.2)), FMinSide};
  } else {
    // Between the largest measured side that fits and the next larger measured one, along
    // bytes = b0 * (side / s0)^alpha through both.
    int lo = -1, hi = -1;
    std::uint64_t bLo = 0, bHi = 0;
    for (std::size_t i = 0; i < FPoints.size(); ++i)
      if (FPoints[i].Bytes <= FLimit && FSides[i] > lo) lo = FSides[i], bLo = FPoints[i].Bytes;
    if (lo < 0) return {};
    for (std::size_t i = 0; i < FPoints.size(); ++i)
      if (FSides[i] > lo && (hi < 0 || FSides[i] < hi)) hi = FSides[i], bHi = FPoints[i].Bytes;
    if (hi < 0 || hi - lo < 2) return {};
    const double alpha = std::log(double(bHi) / double(std::max<std::uint64_t>(bLo, 1))) / std::log(double(hi) / lo);
    // Aims around 95 % of the limit, wider below it than above: a size over the limit is a pass
    // lost. The first aims come first; the rest while the pass stays within its area.
    double area = 0;
    for (double f : {0.955, 0.925, 0.98, 0.905, 0.94, 0.97}) {
      const double target = f * double(FLimit);
      if (target <= double(bLo) || !(alpha > 0)) continue;
      const int side = int(std::lround(lo * std::pow(target / double(bLo), 1 / alpha)));
      if (side <= lo || side >= hi || std::find(sides.begin(), sides.end(), side) != sides.end()) continue;
      const double a = double(side) * side / (double(FShorter) * FShorter);
      if (!sides.empty() && area + a > (FPasses == 1 ? kPassArea : kPassArea / 2)) continue;
      sides.push_back(side);
      area += a;
    }
    // An aim the model misses altogether still halves the gap.
    if (sides.empty()) sides.push_back((lo + hi) / 2);
  }
  std::vector<TGIFSize> sizes;
  for (int side : sides) {
    side = std::clamp(side, FMinSide, FShorter);
    if (std::find(FSides.begin(), FSides.end(), side) != FSides.end()) continue;
    const TGIFSize size = SizeOf(side);
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
  }
  std::sort(sizes.begin(), sizes.end(), [](TGIFSize a, TGIFSize b) {
    return std::int64_t(a.Width) * a.Height > std::int64_t(b.Width) * b.Height;
  });
  ++FPasses;
  return sizes;
}

}  // namespace clipsmith

/*
 * Error-diffusion engines that turn rows of blue, green, red bytes (with an optional fourth byte
 * skipped) into palette indices. The plain engine maps each pixel to its nearest entry.
 * Floyd-Steinberg and the kernel-table engines first add a limited share of earlier pixels'
 * errors, then spread the new error ahead and into later rows. Rows are walked serpentine: Reset
 * starts left to right, and NextLine must run after each row to reverse the direction and move the
 * error terms on. Floyd-Steinberg can also dither several images of the same shape in one pass
 * through SSE2 or AVX2 loops chosen at run time, writing each engine's column, position and terms
 * back afterwards.
 */
#include "gif/dither.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "lookup_dispatch.h"

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CLIPSMITH_AVX2_LOOPS 1
#endif

namespace clipsmith {

#if defined(CLIPSMITH_AVX2_LOOPS)
// Decided once, at static initialisation, from the running CPU.
bool TFloydSteinbergDitherer::UseAVX2 = __builtin_cpu_supports("avx2");
#else
bool TFloydSteinbergDitherer::UseAVX2 = false;
#endif

namespace {

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

// Maps an error term to the correction actually added: one to one below s1, at half slope up to
// s2, and flat beyond, with negative terms mirrored. For example, with s1=16 and s2=48: 10 gives
// 10, 30 gives 16+7=23, and 100 gives 16+16=32.
void TErrorLimit::Build(int s1, int s2) {
  for (int i = 0; i <= 255; ++i) {
    int v;
    if (i < s1)
      v = i;
    else if (i < s2)
      v = s1 + (i - s1) / 2;
    else
      v = s1 + (s2 - s1) / 2;
    (*this)[i] = v;
    (*this)[-i] = -v;
  }
}

// ---------------------------------------------------------------------------------------------
// The plain engine.

TDitherEngine::TDitherEngine(int AWidth, TColorLookup& Lookup) : FLookup(&Lookup), FWidth(AWidth) {}

// The first row runs left to right from column 0.
void TDitherEngine::Reset() {
  FDirection = 1;
  FColumn = 0;
}

// Looks up the colour, which sets R, G, B to the chosen entry, and advances the column. The
// diffusing engines call this after adding their correction.
std::uint8_t TDitherEngine::Dither(int Red, int Green, int Blue, int& R, int& G, int& B) {
  const std::uint8_t index = FLookup->Lookup(Red, Green, Blue, R, G, B);
  NextColumn();
  return index;
}

// The next row starts at the far end of the row just finished.
void TDitherEngine::NextLine() {
  FDirection = -FDirection;
  FColumn = FDirection == 1 ? 0 : FWidth - 1;
}

// Relies on Dither advancing FColumn (through NextColumn); otherwise the loop would never leave
// the row.
void TDitherEngine::DitherRowSlow(const std::uint8_t* src, std::uint8_t* dst) {
  int r, g, b;
  while (FColumn >= 0 && FColumn < FWidth) {
    const int c = FColumn;
    const std::uint8_t* p = src + std::ptrdiff_t(c) * SourceBytes;
    dst[c] = Dither(p[2], p[1], p[0], r, g, b);
  }
}

// Gets the lookup from WithLookup in its concrete type. The loop starts from FColumn and runs to
// the row's end in the current direction.
void TDitherEngine::DitherRow(const std::uint8_t* src, std::uint8_t* dst) {
  WithLookup(*FLookup, [&](auto& lookup) {
    int r, g, b;
    const int d = FDirection;
    const std::ptrdiff_t bytes = SourceBytes;
    int c = FColumn;
    for (; c >= 0 && c < FWidth; c += d) {
      const std::uint8_t* p = src + c * bytes;
      dst[c] = lookup.Find(p[2], p[1], p[0], r, g, b);
    }
    // FColumn ends one past the row: FWidth going right, -1 going left. NextLine then sets the
    // next row's start.
    FColumn = c;
  });
}

// ---------------------------------------------------------------------------------------------
// Floyd-Steinberg. The error of a pixel goes 7/16 to the next pixel of the row, and 3/16, 5/16
// and 1/16 to the pixels behind, below and ahead in the next row. The next-row terms are built up
// in three running sums that shift along with the pixel, so the array holds one term per column.

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int AWidth, TColorLookup& Lookup) : TDitherEngine(AWidth, Lookup) {
  // Corrections follow the row up to 16, then half slope up to 48, then stay at 32. FErrors has
  // one entry per column plus two, four int16 slots per entry, of which the per-pixel path uses
  // three. FCorrection tabulates ErrorLimit[(x+8)/16] for every sum x within ±kTermRange, so the
  // row loops replace the division with a table read.
  ErrorLimit.Build(16, 48);
  FErrors.assign((std::size_t(AWidth) + 2) * 4, 0);
  FCorrection.resize(2 * kTermRange + 1);
  for (int x = -kTermRange; x <= kTermRange; ++x)
    FCorrection[std::size_t(x + kTermRange)] = std::int16_t(ErrorLimit[std::clamp((x + 8) / 16, -255, 255)]);
}

// Clears every stored and running term, so that a new image starts with no carried error.
void TFloydSteinbergDitherer::Reset() {
  TDitherEngine::Reset();
  std::fill(FErrors.begin(), FErrors.end(), 0);
  FPosition = 0;
  for (int ch = 0; ch < 3; ++ch) FCurrent[ch] = FBelow[ch] = FBelowPrev[ch] = 0;
}

// The correction for each channel is the rounded sixteenth of the running term plus the stored
// term, limited. For example, FCurrent 56 (7/16 of an error of 8) and a stored 40 give
// (56+40+8)/16 = 6 and ErrorLimit[6] = 6, so red 200 becomes 206.
std::uint8_t TFloydSteinbergDitherer::Dither(int Red, int Green, int Blue, int& R, int& G, int& B) {
  const int v[3] = {Red, Green, Blue};
  int w[3];
  std::int16_t* A = FErrors.data() + std::size_t(FPosition) * 4;
  for (int ch = 0; ch < 3; ++ch) {
    // (x + 8) div 16, the division truncating toward zero.
    const int t = (FCurrent[ch] + A[ch] + 8) / 16;
    w[ch] = Clamp255(v[ch] + ErrorLimit[t]);
    FCurrent[ch] = w[ch];
  }
  const std::uint8_t index = TDitherEngine::Dither(w[0], w[1], w[2], R, G, B);
  const int p[3] = {R, G, B};
  // The error is taken against the chosen entry's colour. A zero error keeps the stored term and
  // the below terms, and clears only the term carried to the next pixel.
  for (int ch = 0; ch < 3; ++ch) {
    const int e = w[ch] - p[ch];
    if (e != 0) {
      A[ch] = std::int16_t(FBelowPrev[ch] + 3 * e);
      FBelowPrev[ch] = FBelow[ch] + 5 * e;
      FBelow[ch] = e;
      FCurrent[ch] = 7 * e;
    } else {
      FCurrent[ch] = 0;
    }
  }
  FPosition += FDirection;
  return index;
}

// Writes the pending term at the position just past the row's last pixel, clears the running
// terms, and places FPosition at the next row's first entry for its new direction.
void TFloydSteinbergDitherer::NextLine() {
  for (int ch = 0; ch < 3; ++ch) {
    FErrors[std::size_t(FPosition) * 4 + std::size_t(ch)] = std::int16_t(FBelowPrev[ch]);
    FCurrent[ch] = FBelow[ch] = FBelowPrev[ch] = 0;
  }
  TDitherEngine::NextLine();
  FPosition = FDirection == 1 ? 0 : FWidth + 1;
}

namespace {

// The same update as Dither's second loop, written as selects. cur becomes 7e in both cases, which
// is 0 when e is 0.
inline void Spread(int e, std::int16_t& a, int& cur, int& below, int& belowPrev) {
  const bool nonZero = e != 0;
  const int newA = belowPrev + 3 * e;
  const int newBelowPrev = below + 5 * e;
  a = nonZero ? std::int16_t(newA) : a;
  belowPrev = nonZero ? newBelowPrev : belowPrev;
  below = nonZero ? e : below;
  cur = 7 * e;
}

}  // namespace

// One row in the direction D (+1 or -1), fixed at compile time so that the loop needs fewer
// registers and keeps the running terms out of memory.
template <int D, class L>
void FloydSteinbergRow(L& lookup, const std::int16_t* correction, const std::uint8_t* src, std::ptrdiff_t bytes,
                       std::uint8_t* dst, int c0, int count, std::int16_t* a, int (&cur)[3], int (&below)[3],
                       int (&belowPrev)[3]) {
  // The running terms are copied into locals and written back at the end, so that the next row or
  // NextLine sees the same state Dither would leave. The correction pointer sits at the middle of
  // FCorrection, so sums from -kTermRange to kTermRange index it directly and give the value
  // Dither computes.
  int curR = cur[0], curG = cur[1], curB = cur[2];
  int belR = below[0], belG = below[1], belB = below[2];
  int bpR = belowPrev[0], bpG = belowPrev[1], bpB = belowPrev[2];
  const std::uint8_t* s = src + c0 * bytes;
  std::uint8_t* out = dst + c0;
  // Each pixel moves the source by bytes*D, the error entry by four slots and the output by one,
  // all in the direction D.
  for (int n = count; n > 0; --n, s += bytes * D, a += 4 * D, out += D) {
    const int wR = Clamp255(s[2] + correction[curR + a[0]]);
    const int wG = Clamp255(s[1] + correction[curG + a[1]]);
    const int wB = Clamp255(s[0] + correction[curB + a[2]]);
    int pR, pG, pB;
    *out = lookup.Find(wR, wG, wB, pR, pG, pB);
    // Whether a term changes depends on the pixel, not on a pattern a branch predictor could
    // learn, so the updates are selects. An error of 0 leaves the terms as they are.
    Spread(wR - pR, a[0], curR, belR, bpR);
    Spread(wG - pG, a[1], curG, belG, bpG);
    Spread(wB - pB, a[2], curB, belB, bpB);
  }
  cur[0] = curR, cur[1] = curG, cur[2] = curB;
  below[0] = belR, below[1] = belG, below[2] = belB;
  belowPrev[0] = bpR, belowPrev[1] = bpG, belowPrev[2] = bpB;
}

#if defined(__SSE2__)
// Where one image of a group is in its row: source and destination rows from the row's first
// pixel, error terms at the row's first entry, running terms carried from row to row.
struct TFloydSteinbergRowOf {
  const std::uint8_t* Src;
  std::uint8_t* Dst;
  std::int16_t* Errors;
  int (*Cur)[3];
  int (*Below)[3];
  int (*BelowPrev)[3];
};

namespace sse2_rows {
// The same row loops are compiled twice, here as SSE2 and below under the avx2 target. The
// namespaces keep both versions apart, and CLIPSMITH_ROWS_AVX2 tells the included file which one
// it is building.
#define CLIPSMITH_ROWS_AVX2 0
#include "floyd_steinberg_rows.inc"
#undef CLIPSMITH_ROWS_AVX2
}  // namespace sse2_rows

#if defined(CLIPSMITH_AVX2_LOOPS)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2_rows {
#define CLIPSMITH_ROWS_AVX2 1
#include "floyd_steinberg_rows.inc"
#undef CLIPSMITH_ROWS_AVX2
}  // namespace avx2_rows
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
#endif

// Resumes where FColumn stands, so a row that is already finished does nothing. Both the vector
// and the scalar paths leave FColumn and FPosition where the per-pixel Dither would.
template <class L>
void TFloydSteinbergDitherer::RowLoop(L& lookup, const std::uint8_t* src, std::uint8_t* dst) {
  const int c0 = FColumn;
  // For example, with width 10: going right from 0 gives 10 pixels, going left from 9 gives 10,
  // and going right from 4 gives 6.
  const int count = FDirection > 0 ? FWidth - c0 : c0 + 1;
  if (count <= 0) return;
  std::int16_t* a = FErrors.data() + std::ptrdiff_t(FPosition) * 4;
#if defined(__SSE2__)
  // VectorRows is set per engine. The direction and the source byte count become template
  // arguments, and the AVX2 build is used when the CPU has it.
  if (VectorRows) {
    auto walk = [&]<int D, int S>() {
#if defined(CLIPSMITH_AVX2_LOOPS)
      if (UseAVX2) {
        avx2_rows::FloydSteinbergRowVector<D, S>(lookup, src, dst, c0, count, a, FCurrent, FBelow, FBelowPrev);
        return;
      }
#endif
      sse2_rows::FloydSteinbergRowVector<D, S>(lookup, src, dst, c0, count, a, FCurrent, FBelow, FBelowPrev);
    };
    if (SourceBytes == 4)
      FDirection > 0 ? walk.template operator()<1, 4>() : walk.template operator()<-1, 4>();
    else
      FDirection > 0 ? walk.template operator()<1, 3>() : walk.template operator()<-1, 3>();
    FColumn = c0 + count * FDirection;
    FPosition += count * FDirection;
    return;
  }
#endif
  // The scalar path, with the direction fixed at compile time.
  if (FDirection > 0)
    FloydSteinbergRow<1>(lookup, FCorrection.data() + kTermRange, src, SourceBytes, dst, c0, count, a, FCurrent, FBelow,
                         FBelowPrev);
  else
    FloydSteinbergRow<-1>(lookup, FCorrection.data() + kTermRange, src, SourceBytes, dst, c0, count, a, FCurrent,
                          FBelow, FBelowPrev);
  FColumn = c0 + count * FDirection;
  FPosition += count * FDirection;
}

void TFloydSteinbergDitherer::DitherRow(const std::uint8_t* src, std::uint8_t* dst) {
  WithLookup(*FLookup, [&](auto& lookup) { RowLoop(lookup, src, dst); });
}

// Refuses builds without SSE2 and any group outside 2..kMaxGroup or with an engine listed twice.
// Every engine must share the first's width, source bytes (3 or 4), direction, column and
// position, have VectorRows set, and use a slow-kind lookup with the fast search. WalkGroup relies
// on that last rule when it casts each lookup to TSlowColorLookup.
bool TFloydSteinbergDitherer::CanGroup(std::span<const TFloydSteinbergDitherer* const> engines) {
#if defined(__SSE2__)
  if (engines.size() < 2 || engines.size() > kMaxGroup) return false;
  auto fast = [](const TColorLookup* l) {
    return l->Kind() == TLookupKind::Slow && static_cast<const TSlowColorLookup*>(l)->Search() == TNearestSearch::Fast;
  };
  const TFloydSteinbergDitherer& A = *engines[0];
  if (A.SourceBytes != 3 && A.SourceBytes != 4) return false;
  for (std::size_t i = 0; i < engines.size(); ++i) {
    const TFloydSteinbergDitherer& E = *engines[i];
    if (std::find(engines.begin(), engines.begin() + std::ptrdiff_t(i), &E) != engines.begin() + std::ptrdiff_t(i))
      return false;
    if (!E.VectorRows || E.FWidth != A.FWidth || E.SourceBytes != A.SourceBytes || E.FDirection != A.FDirection ||
        E.FColumn != A.FColumn || E.FPosition != A.FPosition || !fast(E.FLookup))
      return false;
  }
  return true;
#else
  (void)engines;
  return false;
#endif
}

#if defined(__SSE2__)
// N is the group size, fixed at compile time. CanGroup has made column, direction and count equal
// for all engines, so engine 0 supplies them. Each engine gets its own TFastNearest and its own
// error entries at its own position.
template <std::size_t N>
void TFloydSteinbergDitherer::WalkGroup(TFloydSteinbergDitherer* const* engines, const std::uint8_t* const* src,
                                        std::uint8_t* const* dst) {
  TFloydSteinbergDitherer& A = *engines[0];
  const int c0 = A.FColumn;
  const int d = A.FDirection;
  const int count = d > 0 ? A.FWidth - c0 : c0 + 1;
  if (count <= 0) return;
  const auto lookups = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<TFastNearest, N>{TFastNearest{static_cast<TSlowColorLookup&>(*engines[I]->FLookup)}...};
  }
  (std::make_index_sequence<N>());
  std::array<TFloydSteinbergRowOf, N> rows;
  for (std::size_t k = 0; k < N; ++k) {
    TFloydSteinbergDitherer& e = *engines[k];
    rows[k] = {src[k],      dst[k],    e.FErrors.data() + std::ptrdiff_t(e.FPosition) * 4,
               &e.FCurrent, &e.FBelow, &e.FBelowPrev};
  }
  auto walk = [&]<int D, int S>() {
#if defined(CLIPSMITH_AVX2_LOOPS)
    if (UseAVX2) {
      avx2_rows::FloydSteinbergRowVectorGroup<D, S>(lookups.data(), rows.data(), c0, count,
                                                    std::make_index_sequence<N>());
      return;
    }
#endif
    sse2_rows::FloydSteinbergRowVectorGroup<D, S>(lookups.data(), rows.data(), c0, count,
                                                  std::make_index_sequence<N>());
  };
  if (A.SourceBytes == 4)
    d > 0 ? walk.template operator()<1, 4>() : walk.template operator()<-1, 4>();
  else
    d > 0 ? walk.template operator()<1, 3>() : walk.template operator()<-1, 3>();
  // Every engine advances exactly as it would after its own RowLoop.
  for (std::size_t k = 0; k < N; ++k) {
    engines[k]->FColumn = c0 + count * d;
    engines[k]->FPosition += count * d;
  }
}
#endif

// Falls back to each engine's own DitherRow, in order, when the spans differ in size, the group is
// too large, CanGroup refuses, or the size has no case below.
void TFloydSteinbergDitherer::DitherRowGroup(std::span<TFloydSteinbergDitherer* const> engines,
                                             std::span<const std::uint8_t* const> src,
                                             std::span<std::uint8_t* const> dst) {
#if defined(__SSE2__)
  std::array<const TFloydSteinbergDitherer*, kMaxGroup> constant{};
  const bool together = engines.size() <= kMaxGroup && src.size() == engines.size() && dst.size() == engines.size();
  if (together) std::copy(engines.begin(), engines.end(), constant.begin());
  if (together && CanGroup(std::span(constant.data(), engines.size()))) {
    switch (engines.size()) {
      case 2:
        return WalkGroup<2>(engines.data(), src.data(), dst.data());
      case 3:
        return WalkGroup<3>(engines.data(), src.data(), dst.data());
      case 4:
        return WalkGroup<4>(engines.data(), src.data(), dst.data());
    }
  }
#endif
  for (std::size_t k = 0; k < engines.size(); ++k) engines[k]->DitherRow(src[k], dst[k]);
}

// Dithers rows 0..rows-1 of every image, getting each row's pointers from rowsOf and ending each
// row as NextLine would.
void TFloydSteinbergDitherer::DitherRowsGroup(std::span<TFloydSteinbergDitherer* const> engines, int rows,
                                              const TGroupRowsOf& rowsOf) {
#if defined(CLIPSMITH_AVX2_LOOPS)
  auto atRowStart = [](const TFloydSteinbergDitherer& e) {
    for (int ch = 0; ch < 3; ++ch)
      if (e.FCurrent[ch] != 0 || e.FBelow[ch] != 0 || e.FBelowPrev[ch] != 0) return false;
    return e.FColumn == (e.FDirection > 0 ? 0 : e.FWidth - 1) && e.FPosition == (e.FDirection > 0 ? 0 : e.FWidth + 1);
  };
  // The packed path needs AVX2, exactly four engines, 4-byte sources, at least one row, a group
  // CanGroup accepts, and engine 0 at a row's start with no running terms.
  if (UseAVX2 && engines.size() == 4 && engines[0]->SourceBytes == 4 && rows > 0) {
    const TFloydSteinbergDitherer* constant[] = {engines[0], engines[1], engines[2], engines[3]};
    if (CanGroup(constant) && atRowStart(*engines[0])) {
      const int width = engines[0]->FWidth;
      const std::size_t entries = std::size_t(width) + 2;
      // Entry i of engine k goes to packed[i*16 + k*4], so the 16 int16 of one entry hold all four
      // engines' terms side by side, 256 bits. For example, width 100 gives 102 entries and 1632
      // values.
      std::vector<std::int16_t> packed(entries * 16);
      for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t i = 0; i < entries; ++i)
          std::copy_n(engines[k]->FErrors.data() + i * 4, 4, packed.data() + i * 16 + k * 4);
      const std::array<TFastNearest, 4> lookups = {TFastNearest{static_cast<TSlowColorLookup&>(*engines[0]->FLookup)},
                                                   TFastNearest{static_cast<TSlowColorLookup&>(*engines[1]->FLookup)},
                                                   TFastNearest{static_cast<TSlowColorLookup&>(*engines[2]->FLookup)},
                                                   TFastNearest{static_cast<TSlowColorLookup&>(*engines[3]->FLookup)}};
      // direction is updated by the packed loop and ends as the direction of the row after the
      // last.
      int direction = engines[0]->FDirection;
      avx2_rows::FloydSteinbergRowsPacked4(lookups.data(), width, rows, direction, packed.data(), rowsOf);
      // Unpacks the terms and leaves each engine at the start of its next row in the final
      // direction, as NextLine would.
      for (std::size_t k = 0; k < 4; ++k) {
        TFloydSteinbergDitherer& e = *engines[k];
        for (std::size_t i = 0; i < entries; ++i)
          std::copy_n(packed.data() + i * 16 + k * 4, 4, e.FErrors.data() + i * 4);
        e.FDirection = direction;
        e.FColumn = direction > 0 ? 0 : width - 1;
        e.FPosition = direction > 0 ? 0 : width + 1;
      }
      return;
    }
  }
#endif
  // General path: one grouped row at a time, then NextLine for every engine.
  std::vector<const std::uint8_t*> src(engines.size());
  std::vector<std::uint8_t*> dst(engines.size());
  for (int y = 0; y < rows; ++y) {
    rowsOf(y, src.data(), dst.data());
    DitherRowGroup(engines, src, dst);
    for (TFloydSteinbergDitherer* e : engines) e->NextLine();
  }
}

// True only when no error is pending, neither in the running terms nor in any stored entry.
bool TFloydSteinbergDitherer::ErrorsAreZero() const {
  for (int ch = 0; ch < 3; ++ch)
    if (FCurrent[ch] != 0 || FBelow[ch] != 0 || FBelowPrev[ch] != 0) return false;
  return std::all_of(FErrors.begin(), FErrors.end(), [](int v) { return v == 0; });
}

// ---------------------------------------------------------------------------------------------
// Engines driven by a kernel table.

TKernelDitherer::TKernelDitherer(int AWidth, TColorLookup& Lookup, const TDiffusionKernel& kernel)
    : TDitherEngine(AWidth, Lookup), FKernel(kernel) {
  // One buffer per kernel row, each holding width plus twice Guard entries of three ints. The
  // guard entries on either side take the taps that fall past the row's ends.
  ErrorLimit.Build(kernel.LimitS1, kernel.LimitS2);
  FRows.resize(std::size_t(kernel.Rows));
  for (auto& row : FRows) row.assign((std::size_t(AWidth) + 2 * std::size_t(kernel.Guard)) * 3, 0);
}

// FPosition Guard is the entry of column 0 for the first row, which runs left to right.
void TKernelDitherer::Reset() {
  TDitherEngine::Reset();
  for (auto& row : FRows) std::fill(row.begin(), row.end(), 0);
  FDirection2 = 2 * FDirection;
  FDirection3 = 3 * FDirection;
  FPosition = FKernel.Guard;
}

// Each weight lands in its kernel row at its offset along the direction of travel: row 0 is the
// current row, and higher rows lie further below. A zero error adds nothing.
void TKernelDitherer::SpreadError(int channel, int error) {
  if (error == 0) return;
  for (const TKernelWeight& k : FKernel.Weights) {
    const std::ptrdiff_t at = std::ptrdiff_t(FPosition + k.Offset * FDirection) * 3 + channel;
    FRows[std::size_t(k.Row)][std::size_t(at)] += k.Weight * error;
  }
}

// The accumulated error of this pixel's entry in row 0 is divided by the kernel's divisor with
// rounding, truncating toward zero. For example, Stucki (divisor 42) with 100 gives (100+21)/42 =
// 2, so the correction is ErrorLimit[2] = 2.
std::uint8_t TKernelDitherer::Dither(int Red, int Green, int Blue, int& R, int& G, int& B) {
  const int v[3] = {Red, Green, Blue};
  const int div = FKernel.Divisor;
  int w[3];
  for (int ch = 0; ch < 3; ++ch) {
    const int e0 = FRows[0][std::size_t(FPosition) * 3 + std::size_t(ch)];
    w[ch] = Clamp255(v[ch] + ErrorLimit[(e0 + div / 2) / div]);
  }
  const std::uint8_t index = TDitherEngine::Dither(w[0], w[1], w[2], R, G, B);
  SpreadError(0, w[0] - R);
  SpreadError(1, w[1] - G);
  SpreadError(2, w[2] - B);
  FPosition += FDirection;
  return index;
}

// Row 0 is finished, so it is cleared and rotated to the back, where it becomes the furthest row
// below. FPosition moves to the entry of the first column in the new direction.
void TKernelDitherer::NextLine() {
  std::fill(FRows[0].begin(), FRows[0].end(), 0);
  std::rotate(FRows.begin(), FRows.begin() + 1, FRows.end());
  TDitherEngine::NextLine();
  FDirection2 = 2 * FDirection;
  FDirection3 = 3 * FDirection;
  FPosition = FDirection == 1 ? FKernel.Guard : FWidth - 1 + FKernel.Guard;
}

// Performs the same arithmetic as Dither and SpreadError, so both paths give the same indices.
template <class L>
void TKernelDitherer::RowLoop(L& lookup, const std::uint8_t* src, std::uint8_t* dst) {
  // The kernel as flat pointer offsets from the current entry, for this row's direction.
  struct Tap {
    int* Base;
    std::ptrdiff_t Offset;
    int Weight;
  };
  // Room for 24 weights; every kernel below has at most 12.
  std::array<Tap, 24> taps;
  std::size_t tapCount = 0;
  const int d = FDirection;
  for (const TKernelWeight& k : FKernel.Weights)
    taps[tapCount++] = {FRows[std::size_t(k.Row)].data(), std::ptrdiff_t(k.Offset * d) * 3, k.Weight};
  const int div = FKernel.Divisor;
  const int half = div / 2;
  const TErrorLimit& limit = ErrorLimit;
  const int* row0 = FRows[0].data();
  const std::ptrdiff_t step = 3 * d;
  const std::ptrdiff_t sourceStep = std::ptrdiff_t(SourceBytes) * d;
  const int width = FWidth;

  int c = FColumn;
  std::ptrdiff_t at = std::ptrdiff_t(FPosition) * 3;
  const std::uint8_t* s = src + std::ptrdiff_t(c) * SourceBytes;
  int n = 0;
  for (; c >= 0 && c < width; c += d, s += sourceStep, at += step, ++n) {
    const int wR = Clamp255(s[2] + limit[(row0[at] + half) / div]);
    const int wG = Clamp255(s[1] + limit[(row0[at + 1] + half) / div]);
    const int wB = Clamp255(s[0] + limit[(row0[at + 2] + half) / div]);
    int pR, pG, pB;
    dst[c] = lookup.Find(wR, wG, wB, pR, pG, pB);
    const int eR = wR - pR, eG = wG - pG, eB = wB - pB;
    // The OR of the three errors is zero only when all three are zero, and then there is nothing
    // to spread.
    if ((eR | eG | eB) == 0) continue;
    for (std::size_t k = 0; k < tapCount; ++k) {
      int* t = taps[k].Base + at + taps[k].Offset;
      const int wgt = taps[k].Weight;
      t[0] += wgt * eR;
      t[1] += wgt * eG;
      t[2] += wgt * eB;
    }
  }
  FColumn = c;
  // n counts the pixels walked, so FPosition advances by one entry per pixel, as in Dither.
  FPosition += n * d;
}

void TKernelDitherer::DitherRow(const std::uint8_t* src, std::uint8_t* dst) {
  WithLookup(*FLookup, [&](auto& lookup) { RowLoop(lookup, src, dst); });
}

bool TKernelDitherer::ErrorsAreZero() const {
  for (const auto& row : FRows)
    if (std::any_of(row.begin(), row.end(), [](int v) { return v != 0; })) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The kernels. Offsets are along the row, positive ahead in the direction of travel.

namespace {

// Each weight is {row, offset, weight}, with row 0 the current row.
constexpr TKernelWeight kStucki[] = {
    {0, 1, 8},  {0, 2, 4},                                               //
    {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},             //
    {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1}};            //
constexpr TKernelWeight kSierra[] = {
    {0, 1, 5},  {0, 2, 3},                                               //
    {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2},             //
    {2, -1, 2}, {2, 0, 3},  {2, 1, 2}};                                  //
constexpr TKernelWeight kJaJuNi[] = {
    {0, 1, 7},  {0, 2, 5},                                               //
    {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5}, {1, 2, 3},             //
    {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1}};            //
constexpr TKernelWeight kSteveArche[] = {
    {0, 2, 32},                                                          //
    {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16},                    //
    {2, -2, 12}, {2, 0, 26},  {2, 2, 12},                                //
    {3, -3, 5},  {3, -1, 12}, {3, 1, 12}, {3, 3, 5}};                    //
constexpr TKernelWeight kBurkes[] = {
    {0, 1, 8},  {0, 2, 4},                                               //
    {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}};            //

constexpr int SumOf(std::span<const TKernelWeight> k) {
  int s = 0;
  for (const auto& w : k) s += w.Weight;
  return s;
}
// Each sum equals its kernel's divisor below, so that the whole error is handed on.
static_assert(SumOf(kStucki) == 42 && SumOf(kSierra) == 32 && SumOf(kJaJuNi) == 48 && SumOf(kSteveArche) == 200 &&
              SumOf(kBurkes) == 32);

// Each kernel holds its row count, guard width, divisor, the two error-limit bounds and its
// weights. Stucki's guard of 2 covers its offsets of ±2, and Steve Arche's guard of 3 covers ±3.
// The limits cap a correction at 32, except Steve Arche's (8, 16), which caps it at 12.
const TDiffusionKernel kStuckiKernel{3, 2, 42, 8, 32, kStucki};
const TDiffusionKernel kSierraKernel{3, 2, 32, 8, 32, kSierra};
const TDiffusionKernel kJaJuNiKernel{3, 2, 48, 8, 32, kJaJuNi};
const TDiffusionKernel kSteveArcheKernel{4, 3, 200, 8, 16, kSteveArche};
const TDiffusionKernel kBurkesKernel{2, 2, 32, 16, 48, kBurkes};

}  // namespace

// The kernels are shared tables, one for each engine class.
const TDiffusionKernel& TStuckiDitherer::KernelTable() { return kStuckiKernel; }
const TDiffusionKernel& TSierraDitherer::KernelTable() { return kSierraKernel; }
const TDiffusionKernel& TJaJuNiDitherer::KernelTable() { return kJaJuNiKernel; }
const TDiffusionKernel& TSteveArcheDitherer::KernelTable() { return kSteveArcheKernel; }
const TDiffusionKernel& TBurkesDitherer::KernelTable() { return kBurkesKernel; }

TStuckiDitherer::TStuckiDitherer(int AWidth, TColorLookup& Lookup) : TKernelDitherer(AWidth, Lookup, KernelTable()) {}
TSierraDitherer::TSierraDitherer(int AWidth, TColorLookup& Lookup) : TKernelDitherer(AWidth, Lookup, KernelTable()) {}
TJaJuNiDitherer::TJaJuNiDitherer(int AWidth, TColorLookup& Lookup) : TKernelDitherer(AWidth, Lookup, KernelTable()) {}
TSteveArcheDitherer::TSteveArcheDitherer(int AWidth, TColorLookup& Lookup)
    : TKernelDitherer(AWidth, Lookup, KernelTable()) {}
TBurkesDitherer::TBurkesDitherer(int AWidth, TColorLookup& Lookup) : TKernelDitherer(AWidth, Lookup, KernelTable()) {}

}  // namespace clipsmith

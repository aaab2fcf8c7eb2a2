// Adding one captured 640x480 frame to a GIF image: the octree palette, the dithering with its
// colour lookups, and the whole TGIFImage::Add, which is where a conversion spends its time. The
// frames come from real clips: the ffmpeg command generates a short video from one of its test
// sources, then decodes a frame of it scaled to 640x480 bgra. The whole Add is also measured
// with the brute-force nearest search, the reference the fast search replaces.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "clip_frame.h"
#include "gif/color_reduction.h"
#include "gif/frame_difference.h"
#include "gif/gif_image.h"

using namespace clipsmith;
using namespace clipsmith::bench;

namespace {

void SetFrameCounters(benchmark::State& state) {
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kWidth * kHeight);
}

// The palette from 24-bit rows, or from the 32-bit rows of a captured frame as conversions read them.
void BM_Octree(benchmark::State& state, const std::string& source, TPixelFormat rows) {
  TBitmap frame = ClipFrame(source);
  TDIBReader reader(frame, rows);
  std::size_t colors = 0;
  for (auto _ : state) {
    TPalette p = BuildOctreePalette(reader, 256, 6, false);
    colors = p.size();
    benchmark::DoNotOptimize(p.data());
  }
  state.counters["colors"] = double(colors);
  SetFrameCounters(state);
}

// The lookup is made anew for every frame, as the reduction does: its candidate lists are built
// on demand within the frame.
void BM_Dither(benchmark::State& state, const std::string& source, TNearestSearch search) {
  TBitmap frame = ClipFrame(source);
  frame.SetPixelFormat(TPixelFormat::pf24bit);
  TDIBReader reader(frame, TPixelFormat::pf24bit);
  const TPalette palette = BuildOctreePalette(reader, 256, 6, false);
  std::vector<std::uint8_t> out(std::size_t(kWidth) * kHeight);
  int cells = 0;
  std::size_t candidates = 0;
  for (auto _ : state) {
    TSlowColorLookup lookup(palette, search);
    TFloydSteinbergDitherer engine(kWidth, lookup);
    engine.Reset();
    for (int y = 0; y < kHeight; ++y) {
      engine.DitherRow(reader.RowBits(y), out.data() + std::size_t(y) * kWidth);
      engine.NextLine();
    }
    benchmark::DoNotOptimize(out.data());
    cells = lookup.BuiltCells();
    candidates = lookup.CandidateCount();
  }
  if (search == TNearestSearch::Fast) {
    state.counters["cells"] = cells;
    state.counters["cand/cell"] = cells ? double(candidates) / cells : 0.0;
  }
  SetFrameCounters(state);
}

// Two frames of 24-bit rows dithered together, a pixel of each in turn, the walk groups take where
// they cannot share one register; the time is per frame, comparable with BM_Dither.
void BM_DitherPair(benchmark::State& state, const std::string& first, const std::string& second) {
  TBitmap a = ClipFrame(first), b = ClipFrame(second);
  a.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetPixelFormat(TPixelFormat::pf24bit);
  TDIBReader ra(a, TPixelFormat::pf24bit), rb(b, TPixelFormat::pf24bit);
  const TPalette pa = BuildOctreePalette(ra, 256, 6, false), pb = BuildOctreePalette(rb, 256, 6, false);
  std::vector<std::uint8_t> outA(std::size_t(kWidth) * kHeight), outB(outA.size());
  for (auto _ : state) {
    TSlowColorLookup la(pa), lb(pb);
    TFloydSteinbergDitherer ea(kWidth, la), eb(kWidth, lb);
    ea.Reset();
    eb.Reset();
    for (int y = 0; y < kHeight; ++y) {
      TFloydSteinbergDitherer* const engines[] = {&ea, &eb};
      const std::uint8_t* const src[] = {ra.RowBits(y), rb.RowBits(y)};
      std::uint8_t* const dst[] = {outA.data() + std::size_t(y) * kWidth, outB.data() + std::size_t(y) * kWidth};
      TFloydSteinbergDitherer::DitherRowGroup(engines, src, dst);
      ea.NextLine();
      eb.NextLine();
    }
    benchmark::DoNotOptimize(outA.data());
    benchmark::DoNotOptimize(outB.data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 2 * kWidth * kHeight);
}

// Four frames of 32-bit rows dithered together, as the builder's workers reduce frames in groups
// of four; with AVX2 the four share one register. The time is per frame, comparable with BM_Dither.
void BM_DitherGroup(benchmark::State& state, const std::string& first, const std::string& second) {
  constexpr int kFrames = 4;
  TBitmap frames[kFrames] = {ClipFrame(first), ClipFrame(second), ClipFrame(first), ClipFrame(second)};
  std::optional<TDIBReader> readers[kFrames];
  std::vector<TPalette> palettes;
  std::vector<std::vector<std::uint8_t>> outs;
  for (int k = 0; k < kFrames; ++k) {
    frames[k].SetPixelFormat(TPixelFormat::pf32bit);
    readers[k].emplace(frames[k], TPixelFormat::pf32bit);
    palettes.push_back(BuildOctreePalette(*readers[k], 256, 6, false));
    outs.emplace_back(std::size_t(kWidth) * kHeight);
  }
  for (auto _ : state) {
    std::optional<TSlowColorLookup> lookups[kFrames];
    std::optional<TFloydSteinbergDitherer> engines[kFrames];
    TFloydSteinbergDitherer* group[kFrames];
    for (int k = 0; k < kFrames; ++k) {
      lookups[k].emplace(palettes[std::size_t(k)]);
      engines[k].emplace(kWidth, *lookups[k]);
      engines[k]->SourceBytes = 4;
      engines[k]->Reset();
      group[k] = &*engines[k];
    }
    TFloydSteinbergDitherer::DitherRowsGroup(group, kHeight, [&](int y, const std::uint8_t** src, std::uint8_t** dst) {
      for (int k = 0; k < kFrames; ++k) {
        src[k] = readers[k]->RowBits(y);
        dst[k] = outs[std::size_t(k)].data() + std::size_t(y) * kWidth;
      }
    });
    for (auto& o : outs) benchmark::DoNotOptimize(o.data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kFrames * kWidth * kHeight);
}

// The engine with the arithmetic colour-cube lookup: what the diffusion itself costs.
void BM_DitherCube(benchmark::State& state, const std::string& source) {
  TBitmap frame = ClipFrame(source);
  frame.SetPixelFormat(TPixelFormat::pf24bit);
  TDIBReader reader(frame, TPixelFormat::pf24bit);
  std::vector<std::uint8_t> out(std::size_t(kWidth) * kHeight);
  for (auto _ : state) {
    TNetscapeColorLookup lookup({});
    TFloydSteinbergDitherer engine(kWidth, lookup);
    engine.Reset();
    for (int y = 0; y < kHeight; ++y) {
      engine.DitherRow(reader.RowBits(y), out.data() + std::size_t(y) * kWidth);
      engine.NextLine();
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetFrameCounters(state);
}

void BM_Add(benchmark::State& state, const std::string& source, TNearestSearch search) {
  const TBitmap& original = ClipFrame(source);
  SetDefaultNearestSearch(search);
  TGIFImage image;
  for (auto _ : state) {
    state.PauseTiming();
    TBitmap frame = original;  // Add converts its source in place
    image.Clear();
    state.ResumeTiming();
    benchmark::DoNotOptimize(image.Add(frame));
  }
  SetDefaultNearestSearch(TNearestSearch::Fast);
  SetFrameCounters(state);
}

}  // namespace

// What an optimized frame costs beyond the reduction: the difference of two reduced frames,
// one with a block painted over (the dithering then differs from the block on), and two frames
// of different clips, where every pixel changes.
void BM_Difference(benchmark::State& state, const std::string& first, const std::string& second) {
  TBitmap a = ClipFrame(first), b = ClipFrame(second);
  if (first == second)
    for (int y = 200; y < 300; ++y)
      for (int x = 100; x < 300; ++x) b.SetPixel(x, y, RGBColor(std::uint8_t(x), 40, std::uint8_t(y)));
  TBitmap ra = QuantizeBitmap(a, TColorReduction::rmQuantize, TDitherMode::dmFloydSteinberg, 8, nullptr);
  TBitmap rb = QuantizeBitmap(b, TColorReduction::rmQuantize, TDitherMode::dmFloydSteinberg, 8, nullptr);
  const TIndexedPicture screen = PictureOfBitmap(ra), next = PictureOfBitmap(rb);
  std::size_t area = 0;
  for (auto _ : state) {
    TFrameDifference d = DifferenceFrame(&screen, next);
    area = d.Pixels.size();
    benchmark::DoNotOptimize(d.Pixels.data());
  }
  state.counters["area"] = double(area);
  SetFrameCounters(state);
}

BENCHMARK_CAPTURE(BM_Octree, testsrc2, std::string("testsrc2"), TPixelFormat::pf24bit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Octree, mandelbrot, std::string("mandelbrot"), TPixelFormat::pf24bit)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Octree, testsrc2_32bit, std::string("testsrc2"), TPixelFormat::pf32bit)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Octree, mandelbrot_32bit, std::string("mandelbrot"), TPixelFormat::pf32bit)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Dither, testsrc2_fast, std::string("testsrc2"), TNearestSearch::Fast)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Dither, mandelbrot_fast, std::string("mandelbrot"), TNearestSearch::Fast)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DitherPair, testsrc2_mandelbrot, std::string("testsrc2"), std::string("mandelbrot"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DitherGroup, testsrc2_mandelbrot, std::string("testsrc2"), std::string("mandelbrot"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DitherCube, mandelbrot, std::string("mandelbrot"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Add, testsrc2_fast, std::string("testsrc2"), TNearestSearch::Fast)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Add, mandelbrot_fast, std::string("mandelbrot"), TNearestSearch::Fast)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Add, testsrc2_bruteforce, std::string("testsrc2"), TNearestSearch::BruteForce)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Add, mandelbrot_bruteforce, std::string("mandelbrot"), TNearestSearch::BruteForce)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Difference, block_painted, std::string("testsrc2"), std::string("testsrc2"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Difference, every_pixel, std::string("testsrc2"), std::string("mandelbrot"))
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

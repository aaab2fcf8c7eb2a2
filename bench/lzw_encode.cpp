// LZW encoding of one 640x480 frame of natural-looking indices (a smooth gradient with noise,
// 256 colours), ours beside giflib's encoder on the same indices. Reports pixels in per second.
// BM_Clipsmith is the fast encoder the writer uses; BM_ClipsmithHashed the plain reference.
// The /dithered_ runs encode what a conversion encodes: a frame of a real clip reduced to its own
// octree palette with Floyd-Steinberg dithering, whose noise makes short strings and a table that
// fills and clears every few thousand pixels.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "clip_frame.h"
#include "gif/color_reduction.h"
#include "gif/lzw_encoder.h"

namespace {

using clipsmith::bench::kHeight;
using clipsmith::bench::kWidth;

const std::vector<std::uint8_t>& Indices() {
  static const std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> p(std::size_t(kWidth) * kHeight);
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0.0, 6.0);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        double v = 128 + 90 * std::sin(x / 97.0) * std::cos(y / 61.0) + 30.0 * x / kWidth + noise(rng);
        p[std::size_t(y) * kWidth + x] = std::uint8_t(std::clamp(v, 0.0, 255.0));
      }
    return p;
  }();
  return pixels;
}

const std::vector<std::uint8_t>& DitheredIndices(const std::string& source) {
  static std::map<std::string, std::vector<std::uint8_t>> frames;
  auto it = frames.find(source);
  if (it != frames.end()) return it->second;
  clipsmith::TBitmap frame = clipsmith::bench::ClipFrame(source);
  const clipsmith::TBitmap reduced = clipsmith::QuantizeBitmap(frame, clipsmith::TColorReduction::rmQuantize,
                                                               clipsmith::TDitherMode::dmFloydSteinberg, 8, nullptr);
  std::vector<std::uint8_t> p(std::size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(p.data() + std::size_t(y) * kWidth, const_cast<clipsmith::TBitmap&>(reduced).ScanLine(y), kWidth);
  return frames.emplace(source, std::move(p)).first->second;
}

const std::vector<std::uint8_t>& Input(const std::string& source) {
  return source.empty() ? Indices() : DitheredIndices(source);
}

// A stream that counts bytes: the cost of the sink stays out of both measurements.
class TNullStream : public clipsmith::TStream {
 public:
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void*, std::size_t count) override {
    written += count;
    return count;
  }
  std::int64_t Seek(std::int64_t, clipsmith::TSeekOrigin) override { return std::int64_t(written); }
  std::size_t written = 0;
};

template <typename Encoder>
void BM_Ours(benchmark::State& state, const std::string& source) {
  const auto& px = Input(source);
  std::size_t bytes = 0;
  for (auto _ : state) {
    TNullStream out;
    Encoder enc;
    enc.Compress(out, 8, kWidth, kHeight, false, px.data(), 256);
    bytes = out.written;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(px.size()));
  state.counters["out_bytes"] = double(bytes);
}

int GiflibSink(GifFileType* gif, const GifByteType*, int len) {
  *static_cast<std::size_t*>(gif->UserData) += std::size_t(len);
  return len;
}

// Two frames (the same indices) walked together as the builder's workers encode pairs; the time
// is per frame, comparable with BM_Clipsmith.
void BM_ClipsmithPair(benchmark::State& state, const std::string& source) {
  const auto& px = Input(source);
  const clipsmith::TLZWFrame frame{px.data(), kWidth, kHeight, false, 8, 256};
  std::size_t bytes = 0;
  for (auto _ : state) {
    TNullStream a, b;
    clipsmith::TFastLZWEncoder ea, eb;
    clipsmith::TFastLZWEncoder* const encoders[] = {&ea, &eb};
    clipsmith::TStream* const streams[] = {&a, &b};
    const clipsmith::TLZWFrame* const frames[] = {&frame, &frame};
    clipsmith::TFastLZWEncoder::CompressGroup(encoders, streams, frames);
    bytes = a.written;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * 2 * std::int64_t(px.size()));
  state.counters["out_bytes"] = double(bytes);
}

// Four frames walked together; the time is per frame.
void BM_ClipsmithGroup(benchmark::State& state, const std::string& source) {
  const auto& px = Input(source);
  const clipsmith::TLZWFrame frame{px.data(), kWidth, kHeight, false, 8, 256};
  std::size_t bytes = 0;
  for (auto _ : state) {
    TNullStream s[4];
    clipsmith::TFastLZWEncoder e[4];
    clipsmith::TFastLZWEncoder* const encoders[] = {&e[0], &e[1], &e[2], &e[3]};
    clipsmith::TStream* const streams[] = {&s[0], &s[1], &s[2], &s[3]};
    const clipsmith::TLZWFrame* const frames[] = {&frame, &frame, &frame, &frame};
    clipsmith::TFastLZWEncoder::CompressGroup(encoders, streams, frames);
    bytes = s[0].written;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * 4 * std::int64_t(px.size()));
  state.counters["out_bytes"] = double(bytes);
}

void BM_Giflib(benchmark::State& state, const std::string& source) {
  const auto& px = Input(source);
  std::vector<GifColorType> colors(256);
  for (int i = 0; i < 256; ++i) colors[std::size_t(i)] = {GifByteType(i), GifByteType(i), GifByteType(i)};
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::size_t written = 0;
    int err = 0;
    GifFileType* gif = EGifOpen(&written, GiflibSink, &err);
    ColorMapObject* map = GifMakeMapObject(256, colors.data());
    EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, nullptr);
    EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, map);
    for (int y = 0; y < kHeight; ++y)
      EGifPutLine(gif, const_cast<GifPixelType*>(px.data()) + std::size_t(y) * kWidth, kWidth);
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    bytes = written;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(px.size()));
  state.counters["out_bytes"] = double(bytes);
}

void BM_Clipsmith(benchmark::State& state, const std::string& source) {
  BM_Ours<clipsmith::TFastLZWEncoder>(state, source);
}
void BM_ClipsmithHashed(benchmark::State& state, const std::string& source) {
  BM_Ours<clipsmith::TLZWEncoder>(state, source);
}

}  // namespace

// The empty source is the gradient with noise.
#define CLIPSMITH_LZW_BENCH(name)                                                                     \
  BENCHMARK_CAPTURE(name, gradient, std::string())->Unit(benchmark::kMillisecond);                    \
  BENCHMARK_CAPTURE(name, dithered_testsrc2, std::string("testsrc2"))->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(name, dithered_mandelbrot, std::string("mandelbrot"))->Unit(benchmark::kMillisecond)

CLIPSMITH_LZW_BENCH(BM_Clipsmith);
CLIPSMITH_LZW_BENCH(BM_ClipsmithPair);
CLIPSMITH_LZW_BENCH(BM_ClipsmithGroup);
CLIPSMITH_LZW_BENCH(BM_ClipsmithHashed);
CLIPSMITH_LZW_BENCH(BM_Giflib);
BENCHMARK_MAIN();

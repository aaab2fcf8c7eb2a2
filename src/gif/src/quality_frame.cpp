// A frame reduced at a chosen quality against the picture already on screen.
#include <algorithm>
#include <array>

#include "gif/lzw_encoder.h"
#include "gif/quality_reduction.h"

namespace clipsmith {

namespace {

// A pixel that keeps what the screen shows.
constexpr std::uint8_t kKeep = 255;

std::uint32_t Pack(int r, int g, int b) {
  return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16);
}

int Distance(int r0, int g0, int b0, int r1, int g1, int b1) {
  return (r0 - r1) * (r0 - r1) + (g0 - g1) * (g0 - g1) + (b0 - b1) * (b0 - b1);
}

TGIFColor ColorOf(std::uint32_t packed) {
  return {std::uint8_t(packed & 0xFF), std::uint8_t((packed >> 8) & 0xFF), std::uint8_t((packed >> 16) & 0xFF)};
}

// Strings of the LZW table the pixels build, walked as a greedy encoder walks them: where a
// string cannot go on with the pixel's own value, a value the string can go on with is taken
// instead when its colour is within `tolerance` (squared distance) of as close to the source as
// the pixel's own. Longer strings, fewer codes; each pixel at most that much further off.
void LossyStrings(TFrameDifference& d, const std::uint8_t* source, int sourceWidth, const std::uint32_t* screen,
                  int tolerance) {
  const std::size_t n = d.Pixels.size();
  if (tolerance <= 0 || n < 2) return;
  const int colours = int(d.Colors.size());
  int bits = 2;
  while ((1 << bits) < colours) ++bits;
  const int firstCode = (1 << bits) + 2;
  constexpr int kCodes = 4096;
  std::array<std::int16_t, kCodes> head, next;
  std::array<std::uint8_t, kCodes> value{};
  head.fill(-1);
  int nextCode = firstCode;
  std::array<std::uint32_t, 256> table{};
  for (int i = 0; i < colours; ++i) {
    const TGIFColor& c = d.Colors[std::size_t(i)];
    table[std::size_t(i)] = Pack(c.Red, c.Green, c.Blue);
  }
  const int transparent = d.TransparentIndex;
  // Where pixel i of the rectangle lies in the frame, followed as i goes up.
  std::size_t rowStart = std::size_t(d.Top) * std::size_t(sourceWidth) + std::size_t(d.Left);
  std::size_t column = 0;
  auto error = [&](std::size_t pixel, int v, const std::uint8_t* s) {
    const std::uint32_t c = v == transparent ? screen[pixel] : table[std::size_t(v)];
    return Distance(s[2], s[1], s[0], int(c & 0xFF), int((c >> 8) & 0xFF), int(c >> 16));
  };
  // The string's own continuation is found by hash; the others only when it has none.
  auto strings = std::make_unique<THashTable>();
  int current = d.Pixels[0];
  for (std::size_t i = 1; i < n; ++i) {
    if (++column == std::size_t(d.Width)) column = 0, rowStart += std::size_t(sourceWidth);
    const int own = d.Pixels[i];
    int found = strings->Lookup((std::uint32_t(current) << 8) | std::uint32_t(own));
    // A pixel left as the screen shows it stays so: drawing it would change the screen that
    // the next frames are taken against.
    if (found < 0 && own != transparent) {
      const std::size_t pixel = rowStart + column;
      const std::uint8_t* s = source + pixel * 3;
      const int bound = error(pixel, own, s) + tolerance;
      int bestError = 0;
      for (int c = head[std::size_t(current)]; c >= 0; c = next[std::size_t(c)]) {
        const int e = error(pixel, value[std::size_t(c)], s);
        if (e <= bound && (found < 0 || e < bestError)) found = c, bestError = e;
      }
      if (found >= 0) d.Pixels[i] = value[std::size_t(found)];
    }
    if (found >= 0) {
      current = found;
      continue;
    }
    if (nextCode < kCodes) {
      value[std::size_t(nextCode)] = std::uint8_t(own);
      next[std::size_t(nextCode)] = head[std::size_t(current)];
      head[std::size_t(current)] = std::int16_t(nextCode);
      strings->Insert((std::uint32_t(current) << 8) | std::uint32_t(own), nextCode);
      ++nextCode;
    } else {
      head.fill(-1);
      strings->Clear();
      nextCode = firstCode;
    }
    current = own;
  }
}

}  // namespace

TQualityParams QualityParamsFor(int quality) {
  const int q = std::clamp(quality, kMinQuality, kMaxQuality);
  // The levers at every tenth level, straight lines between them. Below 90 the palette shrinks:
  // on natural footage the colour count is what the size follows; the LZW strings loosen
  // faster than the palette shrinks, since their error stays local. From 90 up they stay
  // exact: there they saved 2 to 3 % of the bytes for a sixth more time.
  struct TLevel {
    int Colors, Lossy;
  };
  static constexpr std::array<TLevel, 11> kLevels = {{{16, 2000},   // 0
                                                      {16, 1600},   // 10
                                                      {24, 1200},   // 20
                                                      {32, 900},    // 30
                                                      {48, 600},    // 40
                                                      {64, 400},    // 50
                                                      {96, 250},    // 60
                                                      {128, 150},   // 70
                                                      {192, 80},    // 80
                                                      {255, 0},     // 90
                                                      {255, 0}}};   // 100
  const TLevel& a = kLevels[std::size_t(q / 10)];
  const TLevel& b = kLevels[std::size_t(std::min(q / 10 + 1, 10))];
  const int f = q % 10;
  auto mix = [f](int x, int y) { return x + (y - x) * f / 10; };
  TQualityParams p;
  p.Colors = mix(a.Colors, b.Colors);
  p.LossyTolerance = mix(a.Lossy, b.Lossy);
  p.KeepBias = (100 - q) * (100 - q) / 4;
  p.NoiseLimit = q == 100 ? 0 : 12 + 3 * std::max(0, 90 - q);
  return p;
}

TQualityPrepared PrepareQualityFrame(const TBitmap& frame, bool gray, const TQualityParams& params,
                                     TNearestSearch search) {
  TQualityPrepared p;
  p.Source = QualitySourceOf(frame, gray);
  p.Histogram = HistogramOf(p.Source);
  p.Palette = QualityPalette(p.Histogram, params.Colors);
  p.Lookup = std::make_unique<TSlowColorLookup>(p.Palette, search);
  return p;
}

TFrameDifference ReduceQualityFrame(TQualityPrepared& frame, TQualityScreen& screen, const TQualityParams& params) {
  const int w = frame.Source.Width, h = frame.Source.Height;
  const std::size_t count = std::size_t(w) * std::size_t(h);
  const bool first = screen.Pixels.empty() || screen.Width != w || screen.Height != h;
  if (first) {
    screen.Width = w;
    screen.Height = h;
    screen.Pixels.assign(count, 0);
    screen.Drawn.assign(count * 3, 0);
  }
  TSlowColorLookup& lookup = *frame.Lookup;

  std::vector<std::uint8_t> chosen(count, kKeep);
  int left = w, right = -1, top = -1, bottom = -1;
  const std::uint8_t* src = frame.Source.Pixels.data();
  // A pixel whose source is exactly what it was when last drawn keeps the screen. The row is
  // walked only between its first and last pixel that moved, found by comparing bytes: most of
  // a screen recording costs no more than that.
  const std::uint8_t* drawn = screen.Drawn.data();
  auto movedSpan = [&](int y, int& from, int& to) {
    from = 0, to = w - 1;
    if (first) return true;
    const std::size_t row = std::size_t(y) * std::size_t(w) * 3, bytes = std::size_t(w) * 3;
    const std::uint8_t *s = src + row, *d = drawn + row;
    std::size_t a = 0, b = bytes;
    while (a < bytes && s[a] == d[a]) ++a;
    if (a == bytes) return false;
    while (b > a && s[b - 1] == d[b - 1]) --b;
    from = int(a / 3), to = int((b - 1) / 3);
    return true;
  };
  for (int y = 0; y < h; ++y) {
    int from, to;
    if (!movedSpan(y, from, to)) continue;
    bool rowChanged = false;
    for (int x = from; x <= to; ++x) {
      const std::size_t at = std::size_t(y) * std::size_t(w) + std::size_t(x);
      const std::uint8_t* s = src + at * 3;
      const std::uint8_t* was = drawn + at * 3;
      if (!first && s[0] == was[0] && s[1] == was[1] && s[2] == was[2]) continue;
      const int sr = s[2], sg = s[1], sb = s[0];
      // The source stands still, within its noise: no need to look for a colour.
      if (!first && Distance(sr, sg, sb, was[2], was[1], was[0]) <= params.NoiseLimit) continue;
      int pr, pg, pb;
      const std::uint8_t index = lookup.LookupInline(sr, sg, sb, pr, pg, pb);
      if (!first) {
        const std::uint32_t sc = screen.Pixels[at];
        if (Pack(pr, pg, pb) == sc) {
          // What would be drawn is there already: as good as drawn now.
          std::copy_n(s, 3, screen.Drawn.data() + at * 3);
          continue;
        }
        // What the screen shows is nearly as close to the source as the new value.
        if (Distance(sr, sg, sb, int(sc & 0xFF), int((sc >> 8) & 0xFF), int(sc >> 16)) <=
            Distance(sr, sg, sb, pr, pg, pb) + params.KeepBias)
          continue;
      }
      chosen[at] = index;
      rowChanged = true;
      left = std::min(left, x);
      right = std::max(right, x);
    }
    if (rowChanged) {
      if (top < 0) top = y;
      bottom = y;
    }
  }

  TFrameDifference d;
  if (top < 0) {
    d.Width = d.Height = 1;
    d.Unchanged = true;
    d.Pixels = {0};
    d.Colors = {ColorOf(screen.Pixels[0])};
    return d;
  }
  d.Left = left;
  d.Top = top;
  d.Width = right - left + 1;
  d.Height = bottom - top + 1;

  // The entries used, in palette order, and a transparent entry after them when pixels keep
  // what the screen shows.
  std::array<bool, 256> used{};
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) used[chosen[std::size_t(y) * std::size_t(w) + std::size_t(x)]] = true;
  std::array<std::uint8_t, 256> remap{};
  for (std::size_t i = 0; i < frame.Palette.size() && i < kKeep; ++i) {
    if (!used[i]) continue;
    remap[i] = std::uint8_t(d.Colors.size());
    const TPaletteEntry& e = frame.Palette[i];
    d.Colors.push_back({e.peRed, e.peGreen, e.peBlue});
  }
  if (used[kKeep]) {
    d.TransparentIndex = int(d.Colors.size());
    remap[kKeep] = std::uint8_t(d.Colors.size());
    d.Colors.push_back({});
  }
  d.Pixels.resize(std::size_t(d.Width) * std::size_t(d.Height));
  std::uint8_t* out = d.Pixels.data();
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) *out++ = remap[chosen[std::size_t(y) * std::size_t(w) + std::size_t(x)]];
  if (!first) LossyStrings(d, src, w, screen.Pixels.data(), params.LossyTolerance);
  const std::uint8_t* in = d.Pixels.data();
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x, ++in) {
      if (*in == d.TransparentIndex) continue;
      const TGIFColor& c = d.Colors[*in];
      const std::size_t at = std::size_t(y) * std::size_t(w) + std::size_t(x);
      screen.Pixels[at] = Pack(c.Red, c.Green, c.Blue);
      const std::uint8_t* s = src + at * 3;
      std::copy_n(s, 3, screen.Drawn.data() + at * 3);
    }
  return d;
}

}  // namespace clipsmith

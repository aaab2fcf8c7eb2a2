// The palette of the quality reduction: an error-minimising split of the frame's colour
// histogram, refined towards the means of the pixels each entry serves.
#include <algorithm>
#include <array>
#include <cstring>

#include "gif/quality_reduction.h"

namespace clipsmith {

namespace {

constexpr int kCellBits = 5;
constexpr int kCells = 1 << (3 * kCellBits);

std::uint32_t CellOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (std::uint32_t(r >> 3) << 10) | (std::uint32_t(g >> 3) << 5) | std::uint32_t(b >> 3);
}

// A histogram cell as a point: its mean colour, weighted by its pixels.
struct TPoint {
  std::array<std::uint32_t, 3> C{};  // red, green, blue, 0..255
  std::uint32_t Weight = 0;
  std::uint32_t Key = 0;  // the cell, so that every order is total
};

std::uint32_t RoundedMean(std::uint64_t sum, std::uint32_t count) {
  return std::uint32_t((sum + count / 2) / count);
}

std::vector<TPoint> PointsOf(const TColorHistogram& h) {
  std::vector<TPoint> points;
  points.reserve(h.Used.size());
  for (std::uint32_t cell : h.Used) {
    const TColorHistogram::TCell& c = h.Cells[cell];
    points.push_back({{RoundedMean(c.Red, c.Count), RoundedMean(c.Green, c.Count), RoundedMean(c.Blue, c.Count)},
                      c.Count,
                      cell});
  }
  return points;
}

// A box of points [Begin, End) and the error its mean leaves.
struct TBox {
  std::size_t Begin = 0, End = 0;
  unsigned __int128 Error = 0;
};

// Sums of weight, weighted channels and weighted squares over points; 128 bits so that no
// frame size can overflow them.
struct TMoments {
  unsigned __int128 W = 0;
  std::array<unsigned __int128, 3> S{};
  unsigned __int128 Q = 0;
  void Add(const TPoint& p) {
    W += p.Weight;
    for (int c = 0; c < 3; ++c) {
      S[std::size_t(c)] += std::uint64_t(p.Weight) * p.C[std::size_t(c)];
      Q += std::uint64_t(p.Weight) * p.C[std::size_t(c)] * p.C[std::size_t(c)];
    }
  }
  // W times the squared error about the mean: Q W - |S|^2, kept undivided.
  unsigned __int128 ScaledError() const {
    unsigned __int128 s2 = 0;
    for (const auto& s : S) s2 += s * s;
    return Q * W - s2;
  }
  unsigned __int128 Error() const { return W == 0 ? 0 : ScaledError() / W; }
};

TBox MakeBox(const std::vector<TPoint>& points, std::size_t begin, std::size_t end) {
  TMoments m;
  for (std::size_t i = begin; i < end; ++i) m.Add(points[i]);
  return {begin, end, m.Error()};
}

// Splits the box along its widest-spread channel where the two halves leave the least error
// on that channel: the halves' sums of squares are fixed, so that is where S_l^2 / W_l +
// S_r^2 / W_r is largest.
std::pair<TBox, TBox> Split(std::vector<TPoint>& points, const TBox& box) {
  TMoments m;
  for (std::size_t i = box.Begin; i < box.End; ++i) m.Add(points[i]);
  int axis = 0;
  unsigned __int128 widest = 0;
  for (int c = 0; c < 3; ++c) {
    unsigned __int128 q = 0;
    for (std::size_t i = box.Begin; i < box.End; ++i)
      q += std::uint64_t(points[i].Weight) * points[i].C[std::size_t(c)] * points[i].C[std::size_t(c)];
    const unsigned __int128 spread = q * m.W - m.S[std::size_t(c)] * m.S[std::size_t(c)];
    if (spread > widest) widest = spread, axis = c;
  }
  const auto a = std::size_t(axis);
  std::sort(points.begin() + std::ptrdiff_t(box.Begin), points.begin() + std::ptrdiff_t(box.End),
            [a](const TPoint& x, const TPoint& y) { return x.C[a] != y.C[a] ? x.C[a] < y.C[a] : x.Key < y.Key; });
  std::size_t best = box.Begin + 1;
  unsigned __int128 bestValue = 0;
  unsigned __int128 wl = 0, sl = 0;
  const unsigned __int128 wAll = m.W, sAll = m.S[a];
  for (std::size_t i = box.Begin; i + 1 < box.End; ++i) {
    wl += points[i].Weight;
    sl += std::uint64_t(points[i].Weight) * points[i].C[a];
    // Only between different values: points of one value stay together.
    if (points[i].C[a] == points[i + 1].C[a]) continue;
    const unsigned __int128 wr = wAll - wl, sr = sAll - sl;
    const unsigned __int128 value = sl * sl / wl + sr * sr / wr;
    if (value > bestValue) bestValue = value, best = i + 1;
  }
  return {MakeBox(points, box.Begin, best), MakeBox(points, best, box.End)};
}

bool Splittable(const std::vector<TPoint>& points, const TBox& b) {
  if (b.End - b.Begin < 2) return false;
  for (std::size_t i = b.Begin + 1; i < b.End; ++i)
    if (points[i].C != points[b.Begin].C) return true;
  return false;
}

TPaletteEntry EntryOf(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 0};
}

std::uint32_t KeyOf(const TPaletteEntry& e) {
  return std::uint32_t(e.peRed) | (std::uint32_t(e.peGreen) << 8) | (std::uint32_t(e.peBlue) << 16);
}

// Entries in ascending colour order, each once.
TPalette Canonical(TPalette p) {
  std::sort(p.begin(), p.end(), [](const TPaletteEntry& x, const TPaletteEntry& y) { return KeyOf(x) < KeyOf(y); });
  p.erase(std::unique(p.begin(), p.end()), p.end());
  return p;
}

}  // namespace

TQualitySource QualitySourceOf(const TBitmap& frame, bool gray) {
  TQualitySource s;
  s.Width = frame.Width();
  s.Height = frame.Height();
  s.Pixels.resize(std::size_t(s.Width) * std::size_t(s.Height) * 3);
  const TPixelFormat pf = frame.PixelFormat();
  const bool direct = pf == TPixelFormat::pf24bit || pf == TPixelFormat::pf32bit || pf == TPixelFormat::pfDevice;
  const int bytes = pf == TPixelFormat::pf24bit ? 3 : 4;
  for (int y = 0; y < s.Height; ++y) {
    std::uint8_t* out = s.Pixels.data() + std::size_t(y) * std::size_t(s.Width) * 3;
    if (direct) {
      const std::uint8_t* in = frame.ScanLine(y);
      if (bytes == 3) {
        std::memcpy(out, in, std::size_t(s.Width) * 3);
      } else {
        for (int x = 0; x < s.Width; ++x) std::memcpy(out + 3 * x, in + 4 * x, 3);
      }
    } else {
      for (int x = 0; x < s.Width; ++x) {
        const TColor c = frame.GetPixel(x, y);
        out[3 * x] = std::uint8_t((c >> 16) & 0xFF);
        out[3 * x + 1] = std::uint8_t((c >> 8) & 0xFF);
        out[3 * x + 2] = std::uint8_t(c & 0xFF);
      }
    }
    if (gray) {
      // The greys of the plain grey reduction.
      for (int x = 0; x < s.Width; ++x) {
        std::uint8_t* p = out + 3 * x;
        const auto v = std::uint8_t((77 * p[2] + 150 * p[1] + 29 * p[0]) >> 8);
        p[0] = p[1] = p[2] = v;
      }
    }
  }
  return s;
}

TColorHistogram HistogramOf(const TQualitySource& source) {
  TColorHistogram h;
  h.Cells.resize(kCells);
  const std::size_t n = std::size_t(source.Width) * std::size_t(source.Height);
  const std::uint8_t* p = source.Pixels.data();
  // Distinct colours, counted until there are too many to be the palette as they are.
  std::array<std::uint32_t, 1024> seen;
  seen.fill(0xFFFFFFFFu);
  std::size_t distinct = 0;
  bool few = true;
  // Pixels are counted a run of one colour at a time: screens have long ones.
  std::uint32_t runKey = 0xFFFFFFFFu, run = 0;
  auto countRun = [&] {
    if (run == 0) return;
    const auto r = std::uint8_t(runKey & 0xFF), g = std::uint8_t((runKey >> 8) & 0xFF), b = std::uint8_t(runKey >> 16);
    TColorHistogram::TCell& c = h.Cells[CellOf(r, g, b)];
    c.Count += run;
    c.Red += std::uint64_t(r) * run;
    c.Green += std::uint64_t(g) * run;
    c.Blue += std::uint64_t(b) * run;
  };
  for (std::size_t i = 0; i < n; ++i, p += 3) {
    const std::uint32_t key = std::uint32_t(p[2]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[0]) << 16);
    if (key == runKey) {
      ++run;
      continue;
    }
    countRun();
    runKey = key;
    run = 1;
    if (few) {
      std::uint32_t slot = (key * 0x9E3779B1u) >> 22;
      while (seen[slot] != key && seen[slot] != 0xFFFFFFFFu) slot = (slot + 1) & 1023;
      if (seen[slot] != key) {
        seen[slot] = key;
        few = ++distinct <= 255;
      }
    }
  }
  countRun();
  for (std::uint32_t cell = 0; cell < kCells; ++cell)
    if (h.Cells[cell].Count) h.Used.push_back(cell);
  if (few) {
    for (std::uint32_t k : seen)
      if (k != 0xFFFFFFFFu) h.Exact.push_back(k);
    std::sort(h.Exact.begin(), h.Exact.end());
  }
  return h;
}

TPalette QualityPalette(const TColorHistogram& histogram, int colors) {
  colors = std::clamp(colors, 1, 256);
  if (!histogram.Exact.empty() && int(histogram.Exact.size()) <= colors) {
    TPalette p;
    for (std::uint32_t k : histogram.Exact) p.push_back(EntryOf(k & 0xFF, (k >> 8) & 0xFF, k >> 16));
    return p;
  }
  std::vector<TPoint> points = PointsOf(histogram);
  if (points.empty()) return {EntryOf(0, 0, 0)};
  std::vector<TBox> boxes{MakeBox(points, 0, points.size())};
  while (int(boxes.size()) < colors) {
    // The box that leaves the most error, the first on a tie.
    std::size_t worst = boxes.size();
    for (std::size_t i = 0; i < boxes.size(); ++i)
      if (Splittable(points, boxes[i]) && (worst == boxes.size() || boxes[i].Error > boxes[worst].Error)) worst = i;
    if (worst == boxes.size()) break;
    auto [left, right] = Split(points, boxes[worst]);
    boxes[worst] = left;
    boxes.push_back(right);
  }
  TPalette palette;
  for (const TBox& b : boxes) {
    TMoments m;
    for (std::size_t i = b.Begin; i < b.End; ++i) m.Add(points[i]);
    const auto w = std::uint64_t(m.W);
    palette.push_back(EntryOf(std::uint32_t((m.S[0] + w / 2) / w), std::uint32_t((m.S[1] + w / 2) / w),
                              std::uint32_t((m.S[2] + w / 2) / w)));
  }
  // Each entry moved to the mean of the points nearest it: the split leaves entries at box
  // means, while the pixels go to whichever entry is nearest.
  for (int round = 0; round < 2; ++round) {
    palette = Canonical(std::move(palette));
    TSlowColorLookup lookup(palette);
    std::vector<TMoments> sums(palette.size());
    for (const TPoint& p : points) {
      const int i = lookup.NearestFast(int(p.C[0]), int(p.C[1]), int(p.C[2]));
      sums[std::size_t(i)].Add(p);
    }
    for (std::size_t i = 0; i < palette.size(); ++i) {
      const TMoments& m = sums[i];
      if (m.W == 0) continue;
      const auto w = std::uint64_t(m.W);
      palette[i] = EntryOf(std::uint32_t((m.S[0] + w / 2) / w), std::uint32_t((m.S[1] + w / 2) / w),
                           std::uint32_t((m.S[2] + w / 2) / w));
    }
  }
  return Canonical(std::move(palette));
}

}  // namespace clipsmith

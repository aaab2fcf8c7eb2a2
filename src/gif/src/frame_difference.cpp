// What a frame changes on screen, cut to a rectangle with a pruned colour table.
#include "gif/frame_difference.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

namespace clipsmith {

namespace {

// Colours compared as one word: red, green, blue in the low three bytes. A pixel left
// transparent gets a key no colour has.
using TColorKeys = std::array<std::uint32_t, 256>;
constexpr std::uint32_t kClearedKey = 0x01000000u;
// The lengths from which a stretch of pixels that stay is left transparent; each frame takes
// the one that gives the fewest changes of value.
constexpr std::array<std::size_t, 6> kClearFrom = {1, 2, 3, 4, 6, 8};

std::uint32_t KeyOf(const TGIFColor& c) {
  return std::uint32_t(c.Red) | (std::uint32_t(c.Green) << 8) | (std::uint32_t(c.Blue) << 16);
}

TColorKeys KeysOf(std::span<const TGIFColor> colors) {
  TColorKeys keys{};  // entries beyond the table read as black
  const std::size_t n = std::min<std::size_t>(colors.size(), 256);
  for (std::size_t i = 0; i < n; ++i) keys[i] = KeyOf(colors[i]);
  return keys;
}

TGIFColor ColorOfKey(std::uint32_t key) {
  return {std::uint8_t(key & 0xFF), std::uint8_t((key >> 8) & 0xFF), std::uint8_t((key >> 16) & 0xFF)};
}

TFrameDifference Unchanged(const TIndexedPicture& next, const TColorKeys& keys) {
  TFrameDifference d;
  d.Width = 1;
  d.Height = 1;
  d.Unchanged = true;
  d.Pixels = {0};
  d.Colors = {ColorOfKey(keys[next.Pixels[0]])};
  return d;
}

// New indices for the old ones in use: one entry per distinct colour, in the order of the
// lowest old index that has it, so that the table is the same on every run.
struct TRemap {
  std::array<std::uint8_t, 256> Index{};
  std::vector<TGIFColor> Colors;
};

TRemap RemapUsed(const std::array<bool, 256>& used, const TColorKeys& keys) {
  TRemap r;
  std::array<std::uint32_t, 256> seen{};
  int count = 0;
  for (int i = 0; i < 256; ++i) {
    if (!used[std::size_t(i)]) continue;
    const std::uint32_t key = keys[std::size_t(i)];
    int at = 0;
    while (at < count && seen[std::size_t(at)] != key) ++at;
    if (at == count) {
      seen[std::size_t(count++)] = key;
      r.Colors.push_back(ColorOfKey(key));
    }
    r.Index[std::size_t(i)] = std::uint8_t(at);
  }
  return r;
}

}  // namespace

TIndexedPicture PictureOfFrame(TGIFFrame& frame) {
  TIndexedPicture p;
  p.Width = frame.Width();
  p.Height = frame.Height();
  const std::size_t n = std::size_t(p.Width) * std::size_t(p.Height);
  const std::uint8_t* data = n > 0 ? frame.Data() : nullptr;
  if (data) p.Pixels.assign(data, data + n);
  const std::span<const TGIFColor> colors = frame.ActiveColorMap().Data();
  p.Colors.assign(colors.begin(), colors.end());
  return p;
}

TIndexedPicture PictureOfBitmap(TBitmap& bitmap) {
  if (bitmap.PixelFormat() != TPixelFormat::pf8bit || bitmap.Transparent || bitmap.Empty()) {
    TGIFImage scratch;
    return PictureOfFrame(*scratch.Add(bitmap));
  }
  // What the image would take from it: the colour table as it is, the rows as they are.
  TIndexedPicture p;
  p.Width = bitmap.Width();
  p.Height = bitmap.Height();
  p.Pixels.resize(std::size_t(p.Width) * std::size_t(p.Height));
  for (int y = 0; y < p.Height; ++y)
    std::memcpy(p.Pixels.data() + std::size_t(y) * std::size_t(p.Width), bitmap.ScanLine(y), std::size_t(p.Width));
  const std::size_t n = std::min<std::size_t>(bitmap.ColorTable().size(), 256);
  for (std::size_t i = 0; i < n; ++i) {
    const TRGBQuad& q = bitmap.ColorTable()[i];
    p.Colors.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue});
  }
  return p;
}

TFrameDifference DifferenceFrame(const TIndexedPicture* screen, const TIndexedPicture& next) {
  const int w = next.Width, h = next.Height;
  const TColorKeys nextKeys = KeysOf(next.Colors);
  const bool whole = !screen || screen->Width != w || screen->Height != h || w <= 0 || h <= 0;
  const TColorKeys screenKeys = whole ? TColorKeys{} : KeysOf(screen->Colors);
  const std::uint8_t* nextRows = next.Pixels.data();
  const std::uint8_t* screenRows = whole ? nullptr : screen->Pixels.data();

  int left = 0, right = w - 1, top = 0, bottom = h - 1;
  if (!whole) {
    // The first and the last row that differ; between them, from the left only the pixels
    // before the leftmost difference found so far can move the rectangle's edge, and from the
    // right only those beyond the rightmost. A row is looked at whole only when nothing in it
    // differs, above or below the change.
    auto sameAt = [&](int x, int y) {
      const std::size_t at = std::size_t(y) * std::size_t(w) + std::size_t(x);
      return screenKeys[screenRows[at]] == nextKeys[nextRows[at]];
    };
    auto rowDiffers = [&](int y) {
      for (int x = 0; x < w; ++x)
        if (!sameAt(x, y)) return true;
      return false;
    };
    left = w, right = -1, top = -1, bottom = -1;
    for (int y = 0; y < h && top < 0; ++y)
      if (rowDiffers(y)) top = y;
    if (top >= 0) {
      bottom = top;
      for (int y = h - 1; y > top; --y)
        if (rowDiffers(y)) {
          bottom = y;
          break;
        }
      for (int y = top; y <= bottom; ++y) {
        int x = 0;
        while (x < left && sameAt(x, y)) ++x;
        if (x < left) left = x;
        x = w - 1;
        while (x > right && sameAt(x, y)) --x;
        if (x > right) right = x;
      }
    }
    if (top < 0) return Unchanged(next, nextKeys);
  }

  TFrameDifference d;
  d.Left = left;
  d.Top = top;
  d.Width = right - left + 1;
  d.Height = bottom - top + 1;

  // Pixels the screen already shows may be left transparent, which pays when it shortens the
  // runs of one value LZW reads: a run costs a code per few hundred pixels, every change of
  // value starts a string anew, so the changes of value stand for the codes without encoding
  // the frame twice. A short stretch of such pixels among pixels that change may be better
  // drawn: clearing it breaks the strings around it. Each stretch's effect on the changes is
  // independent of the others (pixels that change always stand between them), so one pass
  // gives the count for every shortest length cleared, and the frame takes the best.
  const std::size_t count = std::size_t(d.Width) * std::size_t(d.Height);
  // Which colours pixels use, the first half for pixels that change, the second for pixels
  // that stay: a store per pixel and never a read of what an earlier pixel wrote, which would
  // wait on that store.
  std::array<bool, 512> used{};
  std::uint64_t changesDrawn = 0;
  std::array<std::int64_t, kClearFrom.size()> savedFrom{};  // changes saved by clearing from each length
  // Per pixel: bit 0 set when the screen shows it already, bit 1 when its colour differs from
  // the pixel before. Taken without a branch on either, since in dithered pictures they follow
  // no pattern the processor could guess.
  std::vector<std::uint8_t> clear(whole ? 0 : count);
  // Where the stretches that some length would leave drawn lie: start and length.
  std::vector<std::pair<std::size_t, std::size_t>> shortRuns;
  {
    std::size_t k = 0, staying = 0;
    std::uint32_t last = ~0u;
    for (int y = top; y <= bottom; ++y) {
      const std::uint8_t* n = nextRows + std::size_t(y) * std::size_t(w);
      if (whole) {
        for (int x = left; x <= right; ++x) used[n[x]] = true;
        continue;
      }
      const std::uint8_t* s = screenRows + std::size_t(y) * std::size_t(w);
      std::uint8_t* c = clear.data() + k;
      for (int x = left; x <= right; ++x) {
        const std::uint8_t i = n[x];
        const std::uint32_t key = nextKeys[i];
        const unsigned same = screenKeys[s[x]] == key;
        const unsigned change = key != last;
        used[i | (same << 8)] = true;
        changesDrawn += change;
        staying += same;
        *c++ = std::uint8_t(same | (change << 1));
        last = key;
      }
      k += std::size_t(d.Width);
    }
    // Clearing saves at most a change for each pixel that stays and one after each stretch:
    // when even that is too little, the stretches need not be looked at.
    if (!whole && 2 * staying * 64 > changesDrawn) {
      for (std::size_t at = 0; at < count;) {
        if (!(clear[at] & 1)) {
          ++at;
          continue;
        }
        std::size_t end = at;
        std::int64_t runChanges = 0;  // changes inside the stretch and into it, drawn
        while (end < count && (clear[end] & 1)) runChanges += clear[end++] >> 1;
        // Drawn, the stretch also changes into what follows; cleared, it costs a change into
        // the transparent value and one out of it.
        const bool followed = end < count;
        const std::int64_t drawn = runChanges + (followed ? clear[end] >> 1 : 0);
        const std::int64_t cleared = 1 + (followed ? 1 : 0);
        for (std::size_t j = 0; j < kClearFrom.size() && kClearFrom[j] <= end - at; ++j)
          savedFrom[j] += drawn - cleared;
        if (end - at < kClearFrom.back()) shortRuns.push_back({at, end - at});
        at = end;
      }
    }
  }

  // The shortest stretch cleared, or none when drawing every pixel changes value least often,
  // or clearing saves too few changes to pay for the transparent entry and the strings it
  // breaks (a panned photo: scattered pixels stay, and clearing them makes the file larger).
  std::size_t clearFrom = 0;
  std::int64_t bestSaved = 0;
  for (std::size_t j = 0; j < kClearFrom.size(); ++j)
    if (savedFrom[j] > bestSaved && std::uint64_t(savedFrom[j]) * 64 > changesDrawn) {
      bestSaved = savedFrom[j];
      clearFrom = kClearFrom[j];
    }
  std::array<bool, 256> usedAll{}, usedDrawn{};
  for (std::size_t i = 0; i < 256; ++i) {
    usedAll[i] = used[i] || used[i + 256];
    usedDrawn[i] = used[i];
  }
  if (clearFrom > 0) {
    // Stretches shorter than the length chosen are drawn, and so are their colours.
    for (const auto& [at, length] : shortRuns) {
      if (length >= clearFrom) continue;
      std::fill_n(clear.begin() + std::ptrdiff_t(at), length, std::uint8_t(0));
      for (std::size_t k = at; k < at + length; ++k) {
        const std::size_t x = std::size_t(left) + k % std::size_t(d.Width);
        const std::size_t y = std::size_t(top) + k / std::size_t(d.Width);
        usedDrawn[nextRows[y * std::size_t(w) + x]] = true;
      }
    }
  }

  d.Pixels.resize(count);
  std::uint8_t* out = d.Pixels.data();
  if (clearFrom > 0) {
    TRemap kept = RemapUsed(usedDrawn, nextKeys);
    // The transparent entry needs a free index: one of the colours only cleared pixels used,
    // or one the table never filled.
    if (kept.Colors.size() < 256) {
      const auto t = std::uint8_t(kept.Colors.size());
      d.TransparentIndex = t;
      std::size_t k = 0;
      for (int y = top; y <= bottom; ++y) {
        const std::uint8_t* n = nextRows + std::size_t(y) * std::size_t(w);
        for (int x = left; x <= right; ++x, ++k) {
          // Bit 0 of clear, spread over the byte, picks the transparent index without a branch.
          const std::uint8_t pick = std::uint8_t(-(clear[k] & 1));
          const std::uint8_t own = kept.Index[n[x]];
          *out++ = std::uint8_t(own ^ ((own ^ t) & pick));
        }
      }
      d.Colors = std::move(kept.Colors);
      d.Colors.push_back({});  // never drawn; black, like the entries that only pad a table
      return d;
    }
  }
  TRemap all = RemapUsed(usedAll, nextKeys);
  // A frame that uses every entry of its table, each a colour of its own, keeps its indices.
  bool same = all.Colors.size() == 256;
  for (std::size_t i = 0; same && i < 256; ++i) same = all.Index[i] == i;
  for (int y = top; y <= bottom; ++y, out += d.Width) {
    const std::uint8_t* n = nextRows + std::size_t(y) * std::size_t(w) + left;
    if (same) {
      std::memcpy(out, n, std::size_t(d.Width));
      continue;
    }
    for (int x = 0; x < d.Width; ++x) out[x] = all.Index[n[x]];
  }
  d.Colors = std::move(all.Colors);
  return d;
}

TFrameDifference DifferenceFrameReference(const TIndexedPicture* screen, const TIndexedPicture& next) {
  const int w = next.Width, h = next.Height;
  auto colorAt = [](const TIndexedPicture& p, int x, int y) -> std::uint32_t {
    const std::uint8_t i = p.Pixels[std::size_t(y) * std::size_t(p.Width) + std::size_t(x)];
    return i < p.Colors.size() ? KeyOf(p.Colors[i]) : 0u;
  };
  const bool whole = !screen || screen->Width != w || screen->Height != h || w <= 0 || h <= 0;
  auto same = [&](int x, int y) { return !whole && colorAt(*screen, x, y) == colorAt(next, x, y); };

  int left = w, right = -1, top = h, bottom = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!same(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  TFrameDifference d;
  if (right < 0) {
    d.Width = d.Height = 1;
    d.Unchanged = true;
    d.Pixels = {0};
    d.Colors = {ColorOfKey(colorAt(next, 0, 0))};
    return d;
  }
  d.Left = left, d.Top = top, d.Width = right - left + 1, d.Height = bottom - top + 1;

  // The pixels in the order LZW reads them.
  std::vector<std::uint32_t> colours;
  std::vector<std::uint8_t> sameAt;
  std::vector<int> oldIndex;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      colours.push_back(colorAt(next, x, y));
      sameAt.push_back(same(x, y));
      oldIndex.push_back(next.Pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)]);
    }
  // Every colour of the rectangle once, in the order of the lowest old index that has it.
  auto tableOf = [&](auto&& wanted) {
    std::map<int, std::uint32_t> byOldIndex;
    for (std::size_t i = 0; i < colours.size(); ++i)
      if (wanted(i)) byOldIndex.emplace(oldIndex[i], colours[i]);
    std::vector<std::uint32_t> keys;
    for (const auto& [old, key] : byOldIndex)
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    return keys;
  };
  auto indexIn = [](const std::vector<std::uint32_t>& keys, std::uint32_t key) {
    return std::uint8_t(std::find(keys.begin(), keys.end(), key) - keys.begin());
  };
  std::vector<std::uint32_t> keys = tableOf([](std::size_t) { return true; });
  for (std::uint32_t c : colours) d.Pixels.push_back(indexIn(keys, c));
  for (std::uint32_t k : keys) d.Colors.push_back(ColorOfKey(k));

  if (whole) return d;
  auto changes = [](const std::vector<std::uint32_t>& v) {
    std::size_t c = 0;
    for (std::size_t i = 0; i < v.size(); ++i) c += i == 0 || v[i] != v[i - 1];
    return c;
  };
  // Every shortest length in turn: the stretches of pixels that stay, at least that long,
  // cleared; the one with the fewest changes wins, the shorter on a tie.
  const std::size_t drawn = changes(colours);
  std::size_t best = drawn;
  std::vector<std::uint8_t> clear(colours.size(), 0);
  for (std::size_t from : kClearFrom) {
    std::vector<std::uint8_t> mask(colours.size(), 0);
    for (std::size_t i = 0; i < colours.size();) {
      std::size_t j = i;
      while (j < colours.size() && sameAt[j]) ++j;
      if (j - i >= from)
        for (std::size_t m = i; m < j; ++m) mask[m] = 1;
      i = j == i ? i + 1 : j;
    }
    std::vector<std::uint32_t> values = colours;
    for (std::size_t i = 0; i < values.size(); ++i)
      if (mask[i]) values[i] = kClearedKey;
    // Too small a saving is not worth the transparent entry.
    if (changes(values) < best && (drawn - changes(values)) * 64 > drawn) {
      best = changes(values);
      clear = mask;
    }
  }
  if (std::find(clear.begin(), clear.end(), 1) == clear.end()) return d;
  const std::vector<std::uint32_t> kept = tableOf([&](std::size_t i) { return !clear[i]; });
  if (kept.size() >= 256) return d;
  d.Pixels.clear();
  d.Colors.clear();
  for (std::size_t i = 0; i < colours.size(); ++i)
    d.Pixels.push_back(clear[i] ? std::uint8_t(kept.size()) : indexIn(kept, colours[i]));
  for (std::uint32_t k : kept) d.Colors.push_back(ColorOfKey(k));
  d.TransparentIndex = int(kept.size());
  d.Colors.push_back({});
  return d;
}

TGIFFrame* AddFrameDifference(TGIFImage& image, const TFrameDifference& difference) {
  TGIFFrame* frame = TGIFFrame::Create(&image);
  try {
    frame->ChangeBounds(difference.Left, difference.Top, difference.Width, difference.Height);
    if (difference.Pixels.size() != std::size_t(frame->DataSize())) throw GIFException(gifmsg::sBadImageSize);
    if (!difference.Pixels.empty())
      std::memcpy(frame->Data(), difference.Pixels.data(), difference.Pixels.size());
    frame->ColorMap().ImportColorMap(difference.Colors);
  } catch (...) {
    delete frame;
    throw;
  }
  image.Changed();
  return frame;
}

}  // namespace clipsmith

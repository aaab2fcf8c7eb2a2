// What a frame changes on screen, cut to a rectangle with a pruned colour table.
#include "gif/frame_difference.h"

#include "gif/lzw_encoder.h"
#include "graphics/stage_times.h"
#include "vector_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>

namespace clipsmith {

namespace {

// Colours compared as one word: red, green, blue in the low three bytes.
using TColorKeys = std::array<std::uint32_t, 256>;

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

  // Pixels the screen already shows may be drawn or left transparent, which pays when it
  // shortens the runs of one value LZW reads: a run costs a code per few hundred pixels, every
  // change of value starts a string anew, so the changes of value stand for the codes without
  // encoding the frame twice. Each such pixel takes the value that gives the fewest changes
  // over the whole rectangle (its colour where that continues the run it stands in, transparent
  // where that does), found by one pass that keeps the fewest changes up to each pixel for
  // either value, and one pass back.
  const std::size_t count = std::size_t(d.Width) * std::size_t(d.Height);
  // Which colours pixels use, the first half for pixels that change, the second for pixels
  // that stay: a store per pixel and never a read of what an earlier pixel wrote, which would
  // wait on that store.
  std::array<bool, 512> used{};
  std::uint64_t changesDrawn = 0, staying = 0;
  // The fewest changes up to each pixel with it drawn and with it transparent (kNever where it
  // cannot be: a pixel that changes). Per pixel in clear, bit 0: the screen shows it already;
  // bit 1: the drawn value's fewest came from the pixel before transparent; bit 2: the
  // transparent value's did. Costs stay far below kNever, so kNever + 1 cannot wrap.
  constexpr std::uint32_t kNever = 0x80000000u;
  std::uint32_t drawn = 0, cleared = kNever;
  std::vector<std::uint8_t> clear(whole ? 0 : count);
  {
    std::size_t k = 0;
    std::uint32_t last = ~0u;
    for (int y = top; y <= bottom; ++y) {
      const std::uint8_t* n = nextRows + std::size_t(y) * std::size_t(w);
      if (whole) {
        for (int x = left; x <= right; ++x) used[n[x]] = true;
        continue;
      }
      const std::uint8_t* s = screenRows + std::size_t(y) * std::size_t(w);
      std::uint8_t* c = clear.data() + k;
      // Whether a pixel stays and whether its colour changes, taken without a branch on
      // either: in dithered pictures they follow no pattern the processor could guess.
      for (int x = left; x <= right; ++x) {
        const std::uint8_t i = n[x];
        const std::uint32_t key = nextKeys[i];
        const unsigned same = screenKeys[s[x]] == key;
        const unsigned change = key != last;
        used[i | (same << 8)] = true;
        changesDrawn += change;
        staying += same;
        // Drawn: from drawn, a change when the colour differs; from transparent, a change.
        // Transparent: from drawn, a change; from transparent, none. On a tie, from
        // transparent: runs of it then go on across rows.
        const std::uint32_t fromDrawn = drawn + change, fromCleared = cleared + 1, viaDrawn = drawn + 1;
        const bool drawnFromCleared = fromCleared <= fromDrawn;
        const bool clearedFromCleared = cleared <= viaDrawn;
        drawn = drawnFromCleared ? fromCleared : fromDrawn;
        cleared = same ? (clearedFromCleared ? cleared : viaDrawn) : kNever;
        *c++ = std::uint8_t(same | (drawnFromCleared << 1) | (clearedFromCleared << 2));
        last = key;
      }
      k += std::size_t(d.Width);
    }
  }
  std::array<bool, 256> usedAll{}, usedDrawn{};
  for (std::size_t i = 0; i < 256; ++i) {
    usedAll[i] = used[i] || used[i + 256];
    usedDrawn[i] = used[i];
  }

  d.Pixels.resize(count);
  std::uint8_t* out = d.Pixels.data();
  // Clearing saves at most a change for each pixel that stays and one after each stretch: when
  // even that is too little to pay for the transparent entry, nothing is looked at further.
  TRemap kept;
  if (!whole && 2 * staying * 32 > changesDrawn) kept = RemapUsed(usedDrawn, nextKeys);
  // The transparent entry needs a free index: one the colours of the pixels that change leave.
  if (!whole && 2 * staying * 32 > changesDrawn && kept.Colors.size() < 256) {
    const auto t = std::uint8_t(kept.Colors.size());
    // What a pixel that stays may be drawn as: 1 + the entry of its colour in the table, 0 when
    // the table lacks it (it is then transparent).
    std::array<std::uint8_t, 256> stayAs{};
    for (std::size_t i = 0; i < 256; ++i) {
      if (!used[i + 256]) continue;
      for (std::size_t j = 0; j < kept.Colors.size(); ++j)
        if (KeyOf(kept.Colors[j]) == nextKeys[i]) {
          stayAs[i] = std::uint8_t(j + 1);
          // An index only pixels that stay use may have the colour of one that changes.
          if (!usedDrawn[i]) kept.Index[i] = std::uint8_t(j);
          break;
        }
    }
    const std::uint64_t fewest = std::min(drawn, cleared);
    // Too small a saving is not worth the transparent entry and the strings it breaks (a panned
    // photo: scattered pixels stay, and clearing them makes the file larger). Where a value
    // gives as few changes as the other, transparent: runs of it carry on across rows.
    if (fewest < changesDrawn && (changesDrawn - fewest) * 32 > changesDrawn) {
      // Back from the last pixel, which value each took, written as it is found.
      d.TransparentIndex = t;
      d.Stays.resize(count);
      bool isCleared = cleared <= drawn;
      std::uint8_t* stays = d.Stays.data();
      const std::uint8_t* marks = clear.data();
      std::size_t k = count;
      for (int y = bottom; y >= top; --y) {
        const std::uint8_t* n = nextRows + std::size_t(y) * std::size_t(w);
        for (int x = right; x >= left; --x) {
          const std::uint8_t c = marks[--k];
          // A pixel that stays in a colour only pixels that stay have is left transparent
          // even where drawing it would have given as few changes.
          const bool transparent = isCleared || ((c & 1) && !stayAs[n[x]]);
          const std::uint8_t pick = std::uint8_t(-std::uint8_t(transparent));
          const std::uint8_t own = kept.Index[n[x]];
          out[k] = std::uint8_t(own ^ ((own ^ t) & pick));
          stays[k] = std::uint8_t(stayAs[n[x]] & std::uint8_t(-(c & 1)));
          isCleared = (c >> (isCleared ? 2 : 1)) & 1;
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
  // The pixels that change give the table; those that stay may be drawn or left transparent,
  // whichever gives the fewest changes of value over the rectangle, and transparent where both
  // give as few (and where the table lacks their colour).
  std::size_t drawn = 0, staying = 0;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    drawn += i == 0 || colours[i] != colours[i - 1];
    staying += sameAt[i];
  }
  const std::vector<std::uint32_t> kept = tableOf([&](std::size_t i) { return !sameAt[i]; });
  if (2 * staying * 32 <= drawn || kept.size() >= 256) return d;
  auto inTable = [&](std::uint32_t key) { return std::find(kept.begin(), kept.end(), key) != kept.end(); };
  constexpr std::uint64_t kNever = std::uint64_t(1) << 60;
  const std::size_t n = colours.size();
  // Fewest changes up to each pixel with it drawn / transparent, and where each came from
  // (true: from the pixel before transparent).
  std::vector<std::uint64_t> costDrawn(n, kNever), costCleared(n, kNever);
  std::vector<bool> drawnFromCleared(n), clearedFromCleared(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t pd = i == 0 ? 0 : costDrawn[i - 1];
    const std::uint64_t pc = i == 0 ? kNever : costCleared[i - 1];
    {
      const std::uint64_t viaDrawn = pd + (i == 0 || colours[i] != colours[i - 1] ? 1 : 0);
      const std::uint64_t viaCleared = pc + 1;
      drawnFromCleared[i] = viaCleared <= viaDrawn;
      costDrawn[i] = std::min(viaDrawn, viaCleared);
    }
    if (sameAt[i]) {
      clearedFromCleared[i] = pc <= pd + 1;
      costCleared[i] = std::min(pd + 1, pc);
    }
  }
  const std::uint64_t fewest = std::min(costDrawn[n - 1], costCleared[n - 1]);
  if (fewest >= drawn || (drawn - fewest) * 32 <= drawn) return d;
  std::vector<bool> clear(n);
  bool isCleared = costCleared[n - 1] <= costDrawn[n - 1];
  for (std::size_t i = n; i-- > 0;) {
    // A pixel that stays in a colour the table lacks is transparent whichever way it went.
    clear[i] = isCleared || (sameAt[i] && !inTable(colours[i]));
    isCleared = isCleared ? clearedFromCleared[i] : drawnFromCleared[i];
  }
  d.Pixels.clear();
  d.Colors.clear();
  for (std::size_t i = 0; i < n; ++i) {
    d.Pixels.push_back(clear[i] ? std::uint8_t(kept.size()) : indexIn(kept, colours[i]));
    d.Stays.push_back(sameAt[i] && inTable(colours[i]) ? std::uint8_t(indexIn(kept, colours[i]) + 1) : 0);
  }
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
    if (difference.Global) {
      TGIFGlobalColorMap& global = image.GlobalColorMap();
      if (global.Count() == 0) {
        global.ImportColorMap(difference.Colors);
        image.SetGlobalMapCodeSize(true);
      }
      const std::span<const TGIFColor> have = global.Data();
      const bool same = image.GlobalMapCodeSize() &&
                        std::equal(have.begin(), have.end(), difference.Colors.begin(), difference.Colors.end());
      if (!same) {
        // Another global table than the one the pixels index: the colours become the frame's
        // own, padded to the size they were coded at, where the transparent index may lie.
        std::vector<TGIFColor> own = difference.Colors;
        own.resize(std::size_t(1) << BitsForColorCount(int(own.size())));
        frame->ColorMap().ImportColorMap(own);
      }
    } else {
      frame->ColorMap().ImportColorMap(difference.Colors);
    }
  } catch (...) {
    delete frame;
    throw;
  }
  image.Changed();
  return frame;
}

std::vector<TGIFColor> UsedColors(const TIndexedPicture& picture) {
  std::array<bool, 256> used{};
  for (std::uint8_t i : picture.Pixels) used[i] = true;
  return RemapUsed(used, KeysOf(picture.Colors)).Colors;
}

namespace {

using TBytesStream = detail::TVectorStream;

// The bits of `codes` codes from a table that starts at `bits`: the widths grow as the table
// fills and start again when it is cleared, as the encoder's do (the clear codes left out).
std::uint64_t CodeBits(int bits, std::size_t codes) {
  bits = std::max(bits, 2);
  const int first = (1 << bits) + 2;
  std::uint64_t total = 0;
  int width = bits + 1, next = first;
  for (std::size_t i = 0; i < codes; ++i) {
    total += std::uint64_t(width);
    if (next < 4095) {
      if (++next > (1 << width) - 1 && width < 12) ++width;
    } else {
      next = first, width = bits + 1;
    }
  }
  return total;
}

// The global table's index of each of the difference's colours (its transparent entry aside),
// and a free index for the transparent one; false when the table lacks a colour or has no room.
bool GlobalIndices(const TFrameDifference& d, const std::map<std::uint32_t, int>& global,
                   std::array<std::uint8_t, 256>& index) {
  std::array<bool, 256> taken{};
  for (std::size_t i = 0; i < d.Colors.size(); ++i) {
    if (int(i) == d.TransparentIndex) continue;
    const auto at = global.find(KeyOf(d.Colors[i]));
    if (at == global.end()) return false;
    index[i] = std::uint8_t(at->second);
    taken[std::size_t(at->second)] = true;
  }
  if (d.TransparentIndex >= 0) {
    // The highest entry no colour of the frame takes (an index beyond the table is not one the
    // graphic control takes).
    int t = int(global.size()) - 1;
    while (t >= 0 && taken[std::size_t(t)]) --t;
    if (t < 0) return false;
    index[std::size_t(d.TransparentIndex)] = std::uint8_t(t);
  }
  return true;
}

void ToGlobal(TFrameDifference& d, const std::vector<TGIFColor>& global, const std::array<std::uint8_t, 256>& index) {
  for (std::uint8_t& p : d.Pixels) p = index[p];
  for (std::uint8_t& s : d.Stays)
    if (s) s = std::uint8_t(index[s - 1] + 1);
  if (d.TransparentIndex >= 0) d.TransparentIndex = index[std::size_t(d.TransparentIndex)];
  d.Colors = global;
  d.Global = true;
}

// The bits and colour count the writer codes a difference at.
void CodeSizeOf(const TFrameDifference& d, int& bits, int& colors) {
  bits = BitsForColorCount(int(d.Colors.size()));
  colors = d.Global ? 1 << bits : int(d.Colors.size());
}

// Encodes a difference with a choice for the pixels that stay, the values written into chosen;
// the number of codes.
std::size_t EncodeChoosing(const TFrameDifference& d, std::vector<std::uint8_t>& chosen, TEncodedImageData& out) {
  int bits, colors;
  CodeSizeOf(d, bits, colors);
  chosen.resize(d.Pixels.size());
  out = {};
  TBytesStream stream(out.Bytes);
  TFastLZWEncoder encoder;
  const TLZWFrame frame{d.Pixels.data(), d.Width, d.Height, false, bits, colors, true};
  std::size_t codes;
  {
    TStageTimer timer(TStage::LZW);
    codes = encoder.CompressChoosing(stream, frame, d.Stays.empty() ? nullptr : d.Stays.data(),
                                     d.TransparentIndex, chosen.data());
  }
  out.Bits = bits;
  out.Colors = colors;
  out.Width = d.Width;
  out.Height = d.Height;
  out.Interlaced = false;
  out.PixelHash = FramePixelHash(chosen.data(), chosen.size());
  return codes;
}

// EncodeChoosing of each, the walks of up to four taken in turn (TFastLZWEncoder::CompressGroup);
// Pixels becomes what was written.
void EncodeChoosingGroup(std::span<TFrameDifference* const> ds, std::span<TEncodedImageData* const> outs) {
  constexpr std::size_t kMax = TFastLZWEncoder::kMaxGroup;
  for (std::size_t at = 0; at < ds.size(); at += kMax) {
    const std::size_t n = std::min(kMax, ds.size() - at);
    std::vector<std::uint8_t> chosen[kMax];
    bool together = false;
    if (n >= 2) {
      TLZWFrame frames[kMax];
      std::optional<TBytesStream> streams[kMax];
      TFastLZWEncoder encoders[kMax];
      TStream* s[kMax];
      TFastLZWEncoder* e[kMax];
      const TLZWFrame* f[kMax];
      for (std::size_t k = 0; k < n; ++k) {
        const TFrameDifference& d = *ds[at + k];
        int bits, colors;
        CodeSizeOf(d, bits, colors);
        chosen[k].resize(d.Pixels.size());
        frames[k] = {d.Pixels.data(), d.Width, d.Height, false, bits, colors, true};
        frames[k].Stays = d.Stays.data();
        frames[k].Transparent = d.TransparentIndex;
        frames[k].Chosen = chosen[k].data();
        *outs[at + k] = {};
        outs[at + k]->Bytes.reserve(d.Pixels.size() / 4 + 64);
        s[k] = &streams[k].emplace(outs[at + k]->Bytes);
        e[k] = &encoders[k];
        f[k] = &frames[k];
      }
      TStageTimer timer(TStage::LZW);
      together = TFastLZWEncoder::CompressGroup(std::span(e, n), std::span(s, n), std::span(f, n));
    }
    for (std::size_t k = 0; k < n; ++k) {
      TFrameDifference& d = *ds[at + k];
      TEncodedImageData& out = *outs[at + k];
      if (together) {
        int bits, colors;
        CodeSizeOf(d, bits, colors);
        out.Bits = bits;
        out.Colors = colors;
        out.Width = d.Width;
        out.Height = d.Height;
        out.Interlaced = false;
        out.PixelHash = FramePixelHash(chosen[k].data(), chosen[k].size());
      } else {
        EncodeChoosing(d, chosen[k], out);
      }
      d.Pixels = std::move(chosen[k]);
      d.Stays.clear();
    }
  }
}

}  // namespace

void EncodeFrameDifferences(std::span<TFrameDifference* const> differences, const std::vector<TGIFColor>* global,
                            std::span<TEncodedImageData* const> outs) {
  const std::size_t n = std::min(differences.size(), outs.size());
  std::map<std::uint32_t, int> globalIndex;
  int globalBits = 0;
  if (global && !global->empty() && global->size() <= 256) {
    // The lowest index of each colour, as the table's own order gives it.
    for (std::size_t i = global->size(); i-- > 0;) globalIndex[KeyOf((*global)[i])] = int(i);
    globalBits = BitsForColorCount(int(global->size()));
  }
  // Frames of one value per pixel go through the LZW walks of the group together, and so do
  // those with pixels that may be written either way.
  std::vector<TLZWFrame> plain;
  std::vector<TEncodedImageData*> plainOuts;
  std::vector<TFrameDifference*> choosing;
  std::vector<TEncodedImageData*> choosingOuts;
  for (std::size_t k = 0; k < n; ++k) {
    TFrameDifference& d = *differences[k];
    if (d.Pixels.empty()) continue;
    std::array<std::uint8_t, 256> index{};
    const bool fits = globalBits > 0 && !d.Global && GlobalIndices(d, globalIndex, index);
    const int ownBits = BitsForColorCount(int(d.Colors.size()));
    if (fits && globalBits <= ownBits) ToGlobal(d, *global, index);
    if (!d.Stays.empty() && !(fits && !d.Global)) {
      choosing.push_back(&d);
      choosingOuts.push_back(outs[k]);
      continue;
    }
    if (fits && !d.Global) {
      std::vector<std::uint8_t> chosen;
      const std::size_t codes = EncodeChoosing(d, chosen, *outs[k]);
      if (fits && !d.Global) {
        // Its own table costs 3 bytes an entry; the global one, the wider codes.
        const std::int64_t ownTable = std::int64_t(3) << ownBits;
        const std::int64_t wider =
            (std::int64_t(CodeBits(globalBits, codes)) - std::int64_t(CodeBits(ownBits, codes))) / 8;
        if (wider < ownTable) {
          ToGlobal(d, *global, index);
          EncodeChoosing(d, chosen, *outs[k]);
        }
      }
      d.Pixels = std::move(chosen);
      d.Stays.clear();
      continue;
    }
    int bits, colors;
    CodeSizeOf(d, bits, colors);
    plain.push_back({d.Pixels.data(), d.Width, d.Height, false, bits, colors, true});
    plainOuts.push_back(outs[k]);
  }
  if (!plain.empty()) TGIFFrame::EncodeImageDataGroup(plain, plainOuts);
  EncodeChoosingGroup(choosing, choosingOuts);
}

}  // namespace clipsmith

/*
 * Decodes in-memory GIF bytes with giflib into plain DecodedGif records, replays them into the
 * screens a viewer would show, encodes index frames through giflib, and converts bytes to and from
 * hex text. giflib reads and writes memory through UserData: a MemoryReader on the stack for
 * decoding, and the output vector for encoding, each cast back by its callback. ShownTimeline
 * works only from a DecodedGif, so it sees exactly what giflib read.
 */
#include "giflib_decode.h"

#include <gif_lib.h>

#include <cstring>
#include <stdexcept>

namespace clipsmith::testing {

namespace {

// Bytes is borrowed from the caller and Pos only grows by what was copied, so it never passes
// Bytes->size().
struct MemoryReader {
  const std::vector<std::uint8_t>* Bytes;
  std::size_t Pos = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buf, int len) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  // Clamps the copy to the bytes that remain; at the end n is 0, and giflib gets a short count
  // instead of a read past the vector.
  std::size_t n = std::min<std::size_t>(std::size_t(len), r->Bytes->size() - r->Pos);
  std::memcpy(buf, r->Bytes->data() + r->Pos, n);
  r->Pos += n;
  return int(n);
}

int WriteToMemory(GifFileType* gif, const GifByteType* buf, int len) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  // Appends the whole buffer and always reports every byte as written.
  out->insert(out->end(), buf, buf + len);
  return len;
}

// A null map gives an empty vector, which ShownTimeline takes to mean the frame has no local
// table.
std::vector<std::uint8_t> Colors(const ColorMapObject* map) {
  std::vector<std::uint8_t> out;
  if (!map) return out;
  for (int i = 0; i < map->ColorCount; ++i) {
    out.push_back(map->Colors[i].Red);
    out.push_back(map->Colors[i].Green);
    out.push_back(map->Colors[i].Blue);
  }
  return out;
}

}  // namespace

DecodedGif DecodeWithGiflib(const std::vector<std::uint8_t>& bytes) {
  DecodedGif out;
  MemoryReader reader{&bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
  if (!gif) {
    out.Error = GifErrorString(error);
    return out;
  }
  // The three characters after "GIF" in the header are copied only when the six header bytes
  // exist.
  if (bytes.size() >= 6) out.Version.assign(reinterpret_cast<const char*>(bytes.data()) + 3, 3);
  int rc = DGifSlurp(gif);
  // Screen fields are copied before rc is checked, so a failed decode still reports its screen
  // descriptor and global table.
  out.ScreenWidth = gif->SWidth;
  out.ScreenHeight = gif->SHeight;
  out.ColorResolution = gif->SColorResolution;
  out.BackgroundColor = gif->SBackGroundColor;
  out.AspectByte = gif->AspectByte;
  out.GlobalColors = Colors(gif->SColorMap);
  if (rc != GIF_OK) {
    out.Error = GifErrorString(gif->Error);
    DGifCloseFile(gif, &error);
    return out;
  }
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& s = gif->SavedImages[i];
    DecodedFrame f;
    f.Left = s.ImageDesc.Left;
    f.Top = s.ImageDesc.Top;
    f.Width = s.ImageDesc.Width;
    f.Height = s.ImageDesc.Height;
    f.Interlace = s.ImageDesc.Interlace;
    f.LocalColors = Colors(s.ImageDesc.ColorMap);
    std::size_t n = std::size_t(f.Width) * std::size_t(f.Height);
    // Pixels stays empty when giflib holds no raster for the image.
    if (s.RasterBits) f.Pixels.assign(s.RasterBits, s.RasterBits + n);
    for (int e = 0; e < s.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = s.ExtensionBlocks[e];
      f.Extensions.push_back({b.Function, std::vector<std::uint8_t>(b.Bytes, b.Bytes + b.ByteCount)});
    }
    out.Frames.push_back(std::move(f));
  }
  DGifCloseFile(gif, &error);
  out.Ok = true;
  return out;
}

std::vector<ShownPicture> ShownTimeline(const DecodedGif& gif) {
  constexpr std::uint32_t kNothing = 0xFF000000u;
  const int w = gif.ScreenWidth, h = gif.ScreenHeight;
  std::vector<std::uint32_t> screen(std::size_t(w) * std::size_t(h), kNothing);
  std::vector<ShownPicture> out;
  for (const DecodedFrame& f : gif.Frames) {
    int disposal = 0, delay = 0, transparent = -1;
    for (const DecodedExtension& e : f.Extensions)
      if (e.Function == 0xF9 && e.Bytes.size() >= 4) {
        disposal = (e.Bytes[0] >> 2) & 7;
        delay = e.Bytes[1] | (e.Bytes[2] << 8);
        if (e.Bytes[0] & 1) transparent = e.Bytes[3];
      }
    const std::vector<std::uint8_t>& colors = f.LocalColors.empty() ? gif.GlobalColors : f.LocalColors;
    // A snapshot taken before drawing is what disposal 3 restores.
    const std::vector<std::uint32_t> before = screen;
    for (int y = 0; y < f.Height; ++y)
      for (int x = 0; x < f.Width; ++x) {
        const int i = f.Pixels[std::size_t(y) * std::size_t(f.Width) + std::size_t(x)];
        const int sx = f.Left + x, sy = f.Top + y;
        // Transparent pixels and pixels beyond the screen leave what is already there.
        if (i == transparent || sx >= w || sy >= h) continue;
        const std::size_t c = std::size_t(i) * 3;
        const std::uint32_t rgb =
            c + 2 < colors.size() ? colors[c] | (colors[c + 1] << 8) | (std::uint32_t(colors[c + 2]) << 16) : 0u;
        screen[std::size_t(sy) * std::size_t(w) + std::size_t(sx)] = rgb;
      }
    // Identical consecutive pictures are joined only when both delays are at least 2: delays 5 and
    // 5 become one picture of 10, but a delay of 0 or 1 stays separate.
    if (!out.empty() && out.back().Pixels == screen && out.back().Delay >= 2 && delay >= 2)
      out.back().Delay += delay;
    else
      out.push_back({screen, delay});
    // Disposal runs after the picture is recorded, so it affects only what the next frame is drawn
    // over. The cleared rectangle is clipped to the screen.
    if (disposal == 2) {
      for (int y = f.Top; y < std::min(h, f.Top + f.Height); ++y)
        for (int x = f.Left; x < std::min(w, f.Left + f.Width); ++x)
          screen[std::size_t(y) * std::size_t(w) + std::size_t(x)] = kNothing;
    } else if (disposal == 3) {
      screen = before;
    }
  }
  return out;
}

std::vector<std::uint8_t> EncodeWithGiflib(int width, int height, const std::vector<std::uint8_t>& colors,
                                           const std::vector<std::vector<std::uint8_t>>& framePixels,
                                           bool interlace) {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteToMemory, &error);
  if (!gif) throw std::runtime_error("EGifOpen failed");
  // Only whole r, g, b triples count, and any trailing bytes are ignored.
  int count = int(colors.size() / 3);
  std::vector<GifColorType> entries(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) entries[std::size_t(i)] = {colors[3 * i], colors[3 * i + 1], colors[3 * i + 2]};
  ColorMapObject* map = GifMakeMapObject(count, entries.data());
  // Asks giflib for an 89a header.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, map->BitsPerPixel, 0, map);
  for (const auto& pixels : framePixels) {
    // Every frame covers the whole screen from the origin with no local map, so all frames use the
    // global colours.
    EGifPutImageDesc(gif, 0, 0, width, height, interlace, nullptr);
    if (!interlace) {
      for (int y = 0; y < height; ++y)
        EGifPutLine(gif, const_cast<GifPixelType*>(pixels.data()) + std::size_t(y) * width, width);
    } else {
      // The four interlace passes send rows in this order; for example, a height of 11 gives rows
      // 0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9.
      static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < height; y += step[p])
          EGifPutLine(gif, const_cast<GifPixelType*>(pixels.data()) + std::size_t(y) * width, width);
    }
  }
  GifFreeMapObject(map);
  // Closing writes the remaining data and the trailer into out.
  EGifCloseFile(gif, &error);
  return out;
}

std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  int hi = -1;
  for (char c : hex) {
    // Accepts hex digits in either case and skips every other character, so spaces and separators
    // may appear anywhere.
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (v < 0) continue;
    // Digits pair up high then low, and a final unpaired digit is dropped: "4 7a" gives {0x47}.
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(std::uint8_t(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

std::string ToHex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (auto b : bytes) {
    // Two lowercase digits per byte, high nibble first: 0x2C becomes "2c".
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

}  // namespace clipsmith::testing

// Decodes GIF bytes with giflib, a decoder we did not write, into plain records for comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace clipsmith::testing {

struct DecodedExtension {
  int Function = 0;  // label, or 0 for continuation blocks
  std::vector<std::uint8_t> Bytes;
};

struct DecodedFrame {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Interlace = false;
  std::vector<std::uint8_t> LocalColors;  // r, g, b per entry, as many as the table announces
  std::vector<std::uint8_t> Pixels;       // top row first, de-interlaced
  std::vector<DecodedExtension> Extensions;
};

struct DecodedGif {
  bool Ok = false;
  std::string Error;
  std::string Version;  // "87a" or "89a"
  int ScreenWidth = 0, ScreenHeight = 0;
  int ColorResolution = 0, BackgroundColor = 0, AspectByte = 0;
  std::vector<std::uint8_t> GlobalColors;
  std::vector<DecodedFrame> Frames;
};

DecodedGif DecodeWithGiflib(const std::vector<std::uint8_t>& bytes);

// One picture as a viewer shows it, and for how long (hundredths of a second).
struct ShownPicture {
  std::vector<std::uint32_t> Pixels;  // 0x00BBGGRR per screen pixel; 0xFF000000 where nothing was drawn
  int Delay = 0;
  friend bool operator==(const ShownPicture&, const ShownPicture&) = default;
};

// What a viewer shows, frame after frame: each frame drawn over the screen with its
// transparency, then disposed of as its graphic control says (2: its rectangle cleared, 3: the
// screen before it restored). Pictures that follow each other unchanged, each shown for at
// least 2 hundredths, are joined into one with the sum of their times; so two files show the
// same thing at every moment exactly when their timelines are equal.
std::vector<ShownPicture> ShownTimeline(const DecodedGif& gif);

// Encodes frames with giflib (for files made by another encoder). Colours are r, g, b triples;
// their count must be a power of two.
std::vector<std::uint8_t> EncodeWithGiflib(int width, int height, const std::vector<std::uint8_t>& colors,
                                           const std::vector<std::vector<std::uint8_t>>& framePixels,
                                           bool interlace = false);

std::vector<std::uint8_t> FromHex(const std::string& hex);
std::string ToHex(const std::vector<std::uint8_t>& bytes);

}  // namespace clipsmith::testing

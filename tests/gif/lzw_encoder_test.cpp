#include <gtest/gtest.h>

#include <random>

#include "gif/gif_color_map.h"
#include "gif/lzw_encoder.h"
#include "giflib_decode.h"

using namespace clipsmith;
using clipsmith::testing::FromHex;
using clipsmith::testing::ToHex;

namespace {

std::vector<std::uint8_t> Compress(int bits, int w, int h, const std::vector<std::uint8_t>& pixels, int maxColor,
                                   bool interlace = false) {
  TMemoryStream m;
  TLZWEncoder e;
  e.Compress(m, bits, w, h, interlace, pixels.empty() ? nullptr : pixels.data(), maxColor);
  return m.Bytes();
}

// Unpacks the codes of an image data block (least significant bit first), following the decoder's
// width rules, to check what the encoder emitted.
std::vector<int> Codes(const std::vector<std::uint8_t>& block) {
  int minSize = block[0];
  std::vector<std::uint8_t> data;
  std::size_t p = 1;
  while (p < block.size() && block[p] != 0) {
    int n = block[p];
    data.insert(data.end(), block.begin() + std::ptrdiff_t(p) + 1, block.begin() + std::ptrdiff_t(p) + 1 + n);
    p += std::size_t(n) + 1;
  }
  const int clear = 1 << minSize, eoi = clear + 1;
  int width = minSize + 1, next = clear + 2;
  bool first = true;
  std::vector<int> out;
  std::uint64_t bucket = 0;
  int bits = 0;
  std::size_t i = 0;
  for (;;) {
    while (bits < width && i < data.size()) bucket |= std::uint64_t(data[i++]) << bits, bits += 8;
    if (bits < width) break;
    int code = int(bucket & ((1u << width) - 1));
    bucket >>= width;
    bits -= width;
    out.push_back(code);
    if (code == eoi) break;
    if (code == clear) {
      width = minSize + 1, next = clear + 2, first = true;
      continue;
    }
    if (!first) {
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    first = false;
  }
  return out;
}

}  // namespace

TEST(LZWEncoder, SmallBlocks) {
  struct Case {
    const char* what;
    int bits, w, h;
    std::vector<std::uint8_t> pixels;
    int colors;
    const char* hex;
  };
  const Case cases[] = {
      // min code size 2; one sub-block of 2 bytes: clear 4, 0, end 5 in 3 bits each; terminator
      {"1x1", 1, 1, 1, {0}, 2, "02 02 4401 00"},
      // clear 4, 0, 6, 0 in 3 bits, then the end code 5 in 4 bits
      {"4x1", 1, 4, 1, {0, 0, 0, 0}, 2, "02 02 8451 00"},
      // an empty frame: only the end code
      {"0x3", 1, 0, 3, {}, 2, "02 01 05 00"},
      {"3x0", 8, 3, 0, {}, 256, "08 02 0101 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToHex(Compress(c.bits, c.w, c.h, c.pixels, c.colors)), ToHex(FromHex(c.hex))) << c.what;
}

TEST(LZWEncoder, PixelNotBelowTheColourCountIsRefused) {
  TMemoryStream m;
  TLZWEncoder e;
  std::vector<std::uint8_t> pixels = {0, 1, 2, 3};
  try {
    e.Compress(m, 2, 4, 1, false, pixels.data(), 3);
    FAIL();
  } catch (const GIFException& ex) {
    EXPECT_STREQ(ex.what(), "Color not in color table");
  }
  // the minimum code size and the pending codes reached the stream; no terminator
  ASSERT_GE(m.Bytes().size(), 2u);
  EXPECT_EQ(m.Bytes()[0], 2);
  EXPECT_NE(m.Bytes().back(), 0);
}

TEST(LZWEncoder, CodeWidthsGrowToTwelveAndClearAt4095) {
  // Noise makes a new string at almost every pixel, so the table fills quickly.
  std::mt19937 rng(1);
  std::vector<std::uint8_t> pixels(20000);
  for (auto& p : pixels) p = std::uint8_t(rng());
  auto block = Compress(8, 200, 100, pixels, 256);
  auto codes = Codes(block);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), 256);
  EXPECT_EQ(codes.back(), 257);
  // Clears after the first one: each comes when the table has assigned up to 4094.
  int clears = 0;
  for (std::size_t i = 1; i < codes.size(); ++i) clears += codes[i] == 256;
  EXPECT_GT(clears, 2);
  for (int c : codes) EXPECT_LT(c, 4095);
  auto decoded = clipsmith::testing::DecodeWithGiflib([&] {
    std::vector<std::uint8_t> gif = FromHex("474946383961 c800 6400 f7 00 00");
    for (int i = 0; i < 256; ++i) gif.insert(gif.end(), {std::uint8_t(i), 0, 0});
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 200, 0, 100, 0, 0});
    gif.insert(gif.end(), block.begin(), block.end());
    gif.push_back(0x3B);
    return gif;
  }());
  ASSERT_TRUE(decoded.Ok) << decoded.Error;
  EXPECT_EQ(decoded.Frames[0].Pixels, pixels);
}

TEST(LZWEncoder, InterlacedRowOrder) {
  struct Case { int height; std::vector<int> order; };
  const Case cases[] = {{1, {0}}, {2, {0, 1}}, {3, {0, 2, 1}}, {5, {0, 4, 2, 1, 3}}, {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}};
  for (const auto& c : cases) {
    // one pixel per row, each row its own value, and a colour count that makes every code literal
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < c.height; ++y) pixels.push_back(std::uint8_t(y));
    auto codes = Codes(Compress(4, 1, c.height, pixels, 16, true));
    // clear, then the literal of each row as visited (no string repeats), then end
    std::vector<int> literals(codes.begin() + 1, codes.end() - 1);
    EXPECT_EQ(literals, c.order) << c.height;
  }
}

TEST(LZWEncoder, HashProbeSequence) {
  EXPECT_EQ(THashTable::NextProbe(0), 8008);
  EXPECT_EQ(THashTable::NextProbe(100), 200);
  EXPECT_EQ(THashTable::NextProbe(5000), 10000 - 8009);
  THashTable t;
  EXPECT_EQ(t.Lookup(12345), -1);
  // Keys that share a slot are found after probing.
  std::uint32_t a = 7, b = 0;
  for (std::uint32_t k = 8; k < 100000; ++k)
    if (THashTable::HashOfKey(k) == THashTable::HashOfKey(a)) {
      b = k;
      break;
    }
  ASSERT_NE(b, 0u);
  t.Insert(a, 300);
  t.Insert(b, 301);
  EXPECT_EQ(t.Lookup(a), 300);
  EXPECT_EQ(t.Lookup(b), 301);
  t.Clear();
  EXPECT_EQ(t.Lookup(b), -1);
}

TEST(LZWEncoder, SameInputSameBytes) {
  std::mt19937 rng(3);
  std::vector<std::uint8_t> pixels(64 * 48);
  for (auto& p : pixels) p = std::uint8_t(rng() % 7);
  EXPECT_EQ(Compress(3, 64, 48, pixels, 7), Compress(3, 64, 48, pixels, 7));
}

namespace {

// The bytes of one compression, and the message when it failed part way.
struct Outcome {
  std::vector<std::uint8_t> bytes;
  std::string error;
};

template <typename Encoder>
Outcome CompressWith(Encoder& e, int bits, int w, int h, bool interlace, const std::vector<std::uint8_t>& pixels,
                     int maxColor) {
  TMemoryStream m;
  Outcome o;
  try {
    e.Compress(m, bits, w, h, interlace, pixels.empty() ? nullptr : pixels.data(), maxColor);
  } catch (const GIFException& ex) {
    o.error = ex.what();
  }
  o.bytes = m.Bytes();
  return o;
}

// Two frames walked together, each with its encoder into its stream.
bool CompressTwo(TFastLZWEncoder& a, TStream& streamA, const TLZWFrame& frameA, TFastLZWEncoder& b, TStream& streamB,
                 const TLZWFrame& frameB) {
  TFastLZWEncoder* const encoders[] = {&a, &b};
  TStream* const streams[] = {&streamA, &streamB};
  const TLZWFrame* const frames[] = {&frameA, &frameB};
  return TFastLZWEncoder::CompressGroup(encoders, streams, frames);
}

}  // namespace

TEST(LZWEncoder, FastTableMatchesHashedOnRandomFrames) {
  std::mt19937 rng(14);
  // One encoder of each kind for the whole run: the fast table carries child entries of earlier
  // frames of other depths, which must never match.
  TLZWEncoder hashed;
  TFastLZWEncoder fast;
  for (int round = 0; round < 400; ++round) {
    const int bits = 1 + int(rng() % 8);
    const int colors = round % 5 == 0 ? 1 + int(rng() % (1 << bits)) : 1 << bits;
    const int w = int(rng() % 300), h = int(rng() % 200);
    const bool interlace = rng() % 3 == 0;
    // Runs of repeated values and a small alphabet give long strings (many table hits); noise
    // gives a full table and a clear every few thousand codes.
    const int kind = int(rng() % 3);
    const int alphabet = kind == 0 ? colors : 1 + int(rng() % std::min(colors, 6));
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h));
    std::uint8_t v = 0;
    for (auto& p : pixels) {
      if (kind != 2 || rng() % 8 == 0) v = std::uint8_t(rng() % unsigned(alphabet));
      p = v;
    }
    // Now and then a pixel outside a short colour map, to compare what a failure leaves.
    if (colors < (1 << bits) && !pixels.empty() && rng() % 2 == 0)
      pixels[rng() % pixels.size()] = std::uint8_t(colors + int(rng() % unsigned((1 << bits) - colors)));
    const Outcome a = CompressWith(hashed, bits, w, h, interlace, pixels, colors);
    const Outcome b = CompressWith(fast, bits, w, h, interlace, pixels, colors);
    ASSERT_EQ(a.error, b.error) << "round " << round;
    ASSERT_EQ(a.bytes, b.bytes) << "round " << round << ": " << bits << " bits, " << colors << " colours, " << w
                                << "x" << h << (interlace ? " interlaced" : "");
  }
}

TEST(LZWEncoder, FastTableMatchesHashedOnALargeNoisyFrame) {
  // Dozens of clears in one frame, all at twelve bits.
  std::mt19937 rng(15);
  std::vector<std::uint8_t> pixels(640 * 480);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i / 640 + rng() % 24);
  TLZWEncoder hashed;
  TFastLZWEncoder fast;
  EXPECT_EQ(CompressWith(hashed, 8, 640, 480, false, pixels, 256).bytes,
            CompressWith(fast, 8, 640, 480, false, pixels, 256).bytes);
}

TEST(LZWEncoder, FastTableSmallBlocks) {
  // The same hand-checked blocks as the hashed encoder.
  struct Case { int bits, w, h; std::vector<std::uint8_t> pixels; int colors; const char* hex; };
  const Case cases[] = {
      {1, 1, 1, {0}, 2, "02 02 4401 00"},
      {1, 4, 1, {0, 0, 0, 0}, 2, "02 02 8451 00"},
      {1, 0, 3, {}, 2, "02 01 05 00"},
      {8, 3, 0, {}, 256, "08 02 0101 00"},
  };
  for (const auto& c : cases) {
    TFastLZWEncoder e;
    EXPECT_EQ(ToHex(CompressWith(e, c.bits, c.w, c.h, false, c.pixels, c.colors).bytes), ToHex(FromHex(c.hex)));
  }
}

TEST(LZWEncoder, PairedFramesGiveTheBytesOfEachAlone) {
  // Two frames walked together must each come out as the reference encoder writes it alone: of
  // one size or of two (one walk goes on alone after the other ends), noisy (clears every few
  // thousand codes, at different moments in the two) or of long runs, down to a single pixel.
  std::mt19937 rng(16);
  auto frame = [&](int w, int h, int kind) {
    std::vector<std::uint8_t> p(std::size_t(w) * std::size_t(h));
    std::uint8_t v = 0;
    for (auto& x : p) {
      if (kind == 0 || rng() % 16 == 0) v = std::uint8_t(rng() % 256);
      x = v;
    }
    return p;
  };
  struct Case {
    int WA, HA, KindA, WB, HB, KindB;
  };
  const Case cases[] = {{640, 480, 0, 640, 480, 1}, {640, 480, 1, 640, 480, 1}, {300, 200, 0, 17, 5, 0},
                        {17, 5, 1, 300, 200, 0},    {1, 1, 0, 1, 1, 1},         {1, 1, 0, 200, 3, 0}};
  TLZWEncoder reference;
  for (const Case& c : cases) {
    const auto a = frame(c.WA, c.HA, c.KindA), b = frame(c.WB, c.HB, c.KindB);
    TMemoryStream ma, mb;
    TFastLZWEncoder ea, eb;
    ASSERT_TRUE(CompressTwo(ea, ma, {a.data(), c.WA, c.HA, false, 8, 256}, eb, mb, {b.data(), c.WB, c.HB, false, 8, 256}));
    const std::string what =
        std::to_string(c.WA) + "x" + std::to_string(c.HA) + " and " + std::to_string(c.WB) + "x" + std::to_string(c.HB);
    EXPECT_EQ(ma.Bytes(), CompressWith(reference, 8, c.WA, c.HA, false, a, 256).bytes) << what;
    EXPECT_EQ(mb.Bytes(), CompressWith(reference, 8, c.WB, c.HB, false, b, 256).bytes) << what;
  }
}

TEST(LZWEncoder, GroupsOfFramesGiveTheBytesOfEachAlone) {
  // Three or four frames walked together, each as the reference encoder writes it alone: walks
  // that end at different moments (the shortest first, last or in between) and clears at
  // different moments in each.
  std::mt19937 rng(41);
  struct Shape {
    int W, H, Kind;
  };
  const std::vector<std::vector<Shape>> groups = {
      {{640, 480, 0}, {640, 480, 1}, {640, 480, 1}, {640, 480, 0}},
      {{300, 200, 0}, {17, 5, 1}, {640, 480, 1}},
      {{1, 1, 0}, {200, 3, 0}, {1, 1, 1}, {50, 40, 1}},
      {{640, 480, 1}, {640, 480, 1}, {1, 1, 0}},
  };
  TLZWEncoder reference;
  for (const auto& group : groups) {
    const std::size_t n = group.size();
    std::vector<std::vector<std::uint8_t>> pixels;
    std::vector<TLZWFrame> frames;
    for (const Shape& g : group) {
      std::vector<std::uint8_t> p(std::size_t(g.W) * std::size_t(g.H));
      std::uint8_t v = 0;
      for (auto& x : p) {
        if (g.Kind == 0 || rng() % 16 == 0) v = std::uint8_t(rng() % 256);
        x = v;
      }
      pixels.push_back(std::move(p));
    }
    for (std::size_t k = 0; k < n; ++k) frames.push_back({pixels[k].data(), group[k].W, group[k].H, false, 8, 256});
    TMemoryStream m[4];
    TFastLZWEncoder e[4];
    TFastLZWEncoder* encoders[4];
    TStream* streams[4];
    const TLZWFrame* f[4];
    for (std::size_t k = 0; k < n; ++k) {
      encoders[k] = &e[k];
      streams[k] = &m[k];
      f[k] = &frames[k];
    }
    ASSERT_TRUE(TFastLZWEncoder::CompressGroup(std::span(encoders, n), std::span(streams, n), std::span(f, n)));
    for (std::size_t k = 0; k < n; ++k)
      EXPECT_EQ(m[k].Bytes(), CompressWith(reference, 8, group[k].W, group[k].H, false, pixels[k], 256).bytes)
          << "frame " << k << " of a group of " << n;
  }
}

TEST(LZWEncoder, GroupsOfCheckedFramesOfFewColoursGiveTheBytesOfEachAlone) {
  // Frames whose caller vouches for their pixels walk together at their own code sizes: 2, 3,
  // 5 and 129 colours (code sizes 2, 2, 3, 8), each as the reference encoder writes it alone.
  std::mt19937 rng(43);
  const int colors[] = {2, 3, 5, 129};
  const int sizes[][2] = {{300, 200}, {17, 5}, {640, 480}, {1, 1}};
  std::vector<std::vector<std::uint8_t>> pixels;
  std::vector<TLZWFrame> frames;
  for (int k = 0; k < 4; ++k) {
    std::vector<std::uint8_t> p(std::size_t(sizes[k][0]) * std::size_t(sizes[k][1]));
    std::uint8_t v = 0;
    for (auto& x : p) {
      if (rng() % 8 == 0) v = std::uint8_t(rng() % unsigned(colors[k]));
      x = v;
    }
    pixels.push_back(std::move(p));
  }
  for (int k = 0; k < 4; ++k)
    frames.push_back({pixels[std::size_t(k)].data(), sizes[k][0], sizes[k][1], false, BitsForColorCount(colors[k]),
                      colors[k], true});
  TMemoryStream m[4];
  TFastLZWEncoder e[4];
  TFastLZWEncoder* const encoders[] = {&e[0], &e[1], &e[2], &e[3]};
  TStream* const streams[] = {&m[0], &m[1], &m[2], &m[3]};
  const TLZWFrame* const f[] = {&frames[0], &frames[1], &frames[2], &frames[3]};
  ASSERT_TRUE(TFastLZWEncoder::CompressGroup(encoders, streams, f));
  TLZWEncoder reference;
  for (std::size_t k = 0; k < 4; ++k)
    EXPECT_EQ(m[k].Bytes(), CompressWith(reference, BitsForColorCount(colors[k]), sizes[k][0], sizes[k][1], false,
                                         pixels[k], colors[k])
                                .bytes)
        << "frame " << k;
}

TEST(LZWEncoder, OnlyWholeFramesOfTwoHundredFiftySixColoursArePaired) {
  // The others need a check of every pixel or a walk by rows: the pair declines and writes
  // nothing (a frame of fewer colours walks with the others only when its caller vouches for it).
  const std::vector<std::uint8_t> px(12 * 4, 1);
  const TLZWFrame plain{px.data(), 12, 4, false, 8, 256};
  const TLZWFrame declined[] = {{px.data(), 12, 4, true, 8, 256},
                                {px.data(), 12, 4, false, 7, 128},
                                {px.data(), 0, 4, false, 8, 256},
                                {nullptr, 12, 4, false, 8, 256}};
  for (const TLZWFrame& f : declined) {
    TMemoryStream ma, mb;
    TFastLZWEncoder ea, eb;
    EXPECT_FALSE(CompressTwo(ea, ma, plain, eb, mb, f));
    EXPECT_FALSE(CompressTwo(ea, ma, f, eb, mb, plain));
    EXPECT_TRUE(ma.Bytes().empty() && mb.Bytes().empty());
    // One such frame in a group of four declines the whole group.
    TMemoryStream m[4];
    TFastLZWEncoder e[4];
    TFastLZWEncoder* const encoders[] = {&e[0], &e[1], &e[2], &e[3]};
    TStream* const streams[] = {&m[0], &m[1], &m[2], &m[3]};
    const TLZWFrame* const frames[] = {&plain, &plain, &f, &plain};
    EXPECT_FALSE(TFastLZWEncoder::CompressGroup(encoders, streams, frames));
    for (const TMemoryStream& s : m) EXPECT_TRUE(s.Bytes().empty());
  }
  // So does one encoder named twice.
  TMemoryStream m[3];
  TFastLZWEncoder e[2];
  TFastLZWEncoder* const encoders[] = {&e[0], &e[1], &e[0]};
  TStream* const streams[] = {&m[0], &m[1], &m[2]};
  const TLZWFrame* const frames[] = {&plain, &plain, &plain};
  EXPECT_FALSE(TFastLZWEncoder::CompressGroup(encoders, streams, frames));
}

namespace {

// A frame difference as the encoder gets it: text-like runs over a background, some pixels
// staying (may be written either way), a few of them in a colour the table lacks (transparent
// only), the transparent index after the colours.
struct TChoiceFrame {
  int W = 0, H = 0, Bits = 0, Colors = 0, Transparent = 0;
  std::vector<std::uint8_t> Pixels, Stays;
};

TChoiceFrame MakeChoiceFrame(std::mt19937& rng, int w, int h, int colors, int stayPercent) {
  TChoiceFrame f;
  f.W = w, f.H = h, f.Colors = colors + 1, f.Transparent = colors;
  f.Bits = BitsForColorCount(f.Colors);
  std::uint8_t v = 0;
  for (int i = 0; i < w * h; ++i) {
    if (rng() % 5 == 0) v = std::uint8_t(rng() % unsigned(colors));
    const bool stays = int(rng() % 100) < stayPercent;
    if (!stays) {
      f.Pixels.push_back(v);
      f.Stays.push_back(0);
    } else if (rng() % 10 == 0) {
      f.Pixels.push_back(std::uint8_t(f.Transparent));  // a colour only pixels that stay have
      f.Stays.push_back(0);
    } else {
      f.Pixels.push_back(rng() % 2 ? v : std::uint8_t(f.Transparent));  // either way to start with
      f.Stays.push_back(std::uint8_t(v + 1));
    }
  }
  return f;
}

// The pixels giflib reads from image data (minimum code size, sub-blocks, terminator), put in a
// file of one frame with a global table of 256 entries.
std::vector<std::uint8_t> DecodeImageData(const std::vector<std::uint8_t>& data, int w, int h) {
  std::vector<std::uint8_t> file = {'G', 'I', 'F', '8', '9', 'a'};
  auto le16 = [&](int v) {
    file.push_back(std::uint8_t(v & 0xFF));
    file.push_back(std::uint8_t(v >> 8));
  };
  le16(w), le16(h);
  file.insert(file.end(), {0xF7, 0, 0});  // a global table of 256 entries
  file.insert(file.end(), 768, 0);
  file.push_back(0x2C);
  le16(0), le16(0), le16(w), le16(h);
  file.push_back(0);  // no local table, not interlaced
  file.insert(file.end(), data.begin(), data.end());
  file.push_back(0x3B);
  const auto decoded = clipsmith::testing::DecodeWithGiflib(file);
  return decoded.Frames.empty() ? std::vector<std::uint8_t>{} : decoded.Frames[0].Pixels;
}

TLZWFrame FrameOf(const TChoiceFrame& f) {
  TLZWFrame l{f.Pixels.data(), f.W, f.H, false, f.Bits, f.Colors, true};
  l.Stays = f.Stays.data();
  l.Transparent = f.Transparent;
  return l;
}

}  // namespace

TEST(LZWEncoder, ChoosingWritesThePixelsItChoseAndMatchesTheReference) {
  std::mt19937 rng(77);
  TFastLZWEncoder fast;  // one for all frames, as a worker keeps it
  for (int round = 0; round < 120; ++round) {
    const int w = 1 + int(rng() % 150), h = 1 + int(rng() % 90);
    const int colors = 1 + int(rng() % 40);
    const TChoiceFrame f = MakeChoiceFrame(rng, w, h, colors, int(rng() % 90));
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::uint8_t> chosen(f.Pixels.size());
    TMemoryStream m;
    const TLZWFrame frame = FrameOf(f);
    fast.CompressChoosing(m, frame, f.Stays.data(), f.Transparent, chosen.data());
    // The choices are the obvious walk's, and the bytes are the plain encoder's of them.
    ASSERT_EQ(chosen, ChooseStayingPixelsReference(frame, f.Stays.data(), f.Transparent));
    EXPECT_EQ(m.Bytes(), Compress(f.Bits, w, h, chosen, f.Colors));
    // Only pixels that stay changed, and only to their colour or transparent.
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      if (f.Stays[i] == 0) {
        ASSERT_EQ(chosen[i], f.Pixels[i]) << i;
      } else {
        ASSERT_TRUE(chosen[i] == f.Stays[i] - 1 || chosen[i] == f.Transparent) << i;
      }
    }
  }
}

TEST(LZWEncoder, ChoosingPaysOnRunsBrokenByPixelsThatStay) {
  // A background row pattern whose pixels that stay start out transparent every other time:
  // written as they are they break every run; chosen, the strings run on.
  std::mt19937 rng(5);
  TChoiceFrame f = MakeChoiceFrame(rng, 200, 100, 4, 60);
  std::vector<std::uint8_t> chosen(f.Pixels.size());
  TMemoryStream choosing, plain;
  TFastLZWEncoder e;
  e.CompressChoosing(choosing, FrameOf(f), f.Stays.data(), f.Transparent, chosen.data());
  TLZWEncoder reference;
  reference.Compress(plain, f.Bits, f.W, f.H, false, f.Pixels.data(), f.Colors);
  EXPECT_LT(choosing.Bytes().size() * 20, plain.Bytes().size() * 19);
}

TEST(LZWEncoder, ChoosingFramesWalkedTogetherGiveTheBytesOfEachAlone) {
  std::mt19937 rng(31);
  for (std::size_t n : {2u, 3u, 4u}) {
    std::vector<TChoiceFrame> frames;
    for (std::size_t k = 0; k < n; ++k)
      frames.push_back(MakeChoiceFrame(rng, 30 + int(rng() % 300), 20 + int(rng() % 200), 1 + int(rng() % 60), 50));
    std::vector<std::vector<std::uint8_t>> chosen(n);
    std::vector<TLZWFrame> lzw;
    std::vector<TMemoryStream> streams(n);
    std::vector<TFastLZWEncoder> encoders(n);
    std::vector<TStream*> s;
    std::vector<TFastLZWEncoder*> e;
    std::vector<const TLZWFrame*> f;
    for (std::size_t k = 0; k < n; ++k) {
      chosen[k].resize(frames[k].Pixels.size());
      lzw.push_back(FrameOf(frames[k]));
      lzw.back().Chosen = chosen[k].data();
    }
    for (std::size_t k = 0; k < n; ++k) {
      s.push_back(&streams[k]);
      e.push_back(&encoders[k]);
      f.push_back(&lzw[k]);
    }
    ASSERT_TRUE(TFastLZWEncoder::CompressGroup(e, s, f));
    for (std::size_t k = 0; k < n; ++k) {
      const TChoiceFrame& one = frames[k];
      std::vector<std::uint8_t> alone(one.Pixels.size());
      TMemoryStream m;
      TFastLZWEncoder single;
      const std::size_t codes = single.CompressChoosing(m, FrameOf(one), one.Stays.data(), one.Transparent, alone.data());
      EXPECT_EQ(streams[k].Bytes(), m.Bytes()) << n << " frames, frame " << k;
      EXPECT_EQ(chosen[k], alone);
      EXPECT_EQ(encoders[k].Codes(), codes);
      // What a decoder we did not write reads back.
      EXPECT_EQ(DecodeImageData(m.Bytes(), one.W, one.H), alone);
    }
  }
  // A group that mixes frames with and without pixels to choose is not walked together.
  TChoiceFrame a = MakeChoiceFrame(rng, 20, 20, 5, 50), b = MakeChoiceFrame(rng, 20, 20, 5, 50);
  std::vector<std::uint8_t> chosenA(a.Pixels.size());
  TLZWFrame fa = FrameOf(a), fb = FrameOf(b);
  fa.Chosen = chosenA.data();
  fb.Stays = nullptr;
  TMemoryStream sa, sb;
  TFastLZWEncoder ea, eb;
  TStream* s[] = {&sa, &sb};
  TFastLZWEncoder* e[] = {&ea, &eb};
  const TLZWFrame* f[] = {&fa, &fb};
  EXPECT_FALSE(TFastLZWEncoder::CompressGroup(e, s, f));
}

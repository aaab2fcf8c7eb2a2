// Frames kept as their encoded image data instead of their pixels, and decoded back on demand.
#include <algorithm>
#include <cstring>
#include <optional>

#include "gif/gif_extensions.h"
#include "gif/gif_image.h"
#include "gif/gif_reader.h"
#include "gif/lzw_encoder.h"
#include "graphics/stage_times.h"
#include "interlaced_rows.h"
#include "vector_stream.h"

namespace clipsmith {

namespace {

using detail::TVectorStream;

}  // namespace

std::uint64_t FramePixelHash(const std::uint8_t* pixels, std::size_t count) {
  // Four lanes of 8 bytes each side by side: one lane's multiply waits on its last, so four keep
  // the multiplier busy. Only this process compares the values.
  std::uint64_t h[4] = {0x9E3779B97F4A7C15ull ^ count, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                        0x27D4EB2F165667C5ull};
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32)
    for (int k = 0; k < 4; ++k) {
      std::uint64_t w;
      std::memcpy(&w, pixels + i + 8 * std::size_t(k), 8);
      h[k] = (h[k] ^ w) * 0xFF51AFD7ED558CCDull;
      h[k] ^= h[k] >> 29;
    }
  // The lanes are folded in a fixed order, so swapping two lanes' contents changes the result.
  std::uint64_t r = h[0];
  for (int k = 1; k < 4; ++k) r = (r ^ h[k]) * 0xFF51AFD7ED558CCDull;
  for (; i < count; ++i) r = (r ^ pixels[i]) * 0x100000001B3ull;
  // Folds the high half into the low so that the upper bits affect the low ones too.
  r ^= r >> 32;
  return r;
}

namespace {

void StartEncoding(const TLZWFrame& frame, TEncodedImageData& out) {
  out.Bytes.clear();
  // Roughly what real frames come to; the vector grows beyond it when needed.
  out.Bytes.reserve(std::size_t(frame.Width) * std::size_t(frame.Height) / 4 + 64);
}

// Records what the bytes were coded from, so that Compact(TEncodedImageData&&) can check that they
// fit the frame before keeping them.
void Describe(const TLZWFrame& frame, TEncodedImageData& out) {
  TStageTimer timer(TStage::Other);
  out.Bits = frame.BitsPerPixel;
  out.Colors = frame.MaxColor;
  out.Width = frame.Width;
  out.Height = frame.Height;
  out.Interlaced = frame.Interlace;
  out.PixelHash = FramePixelHash(frame.Data, std::size_t(frame.Width) * std::size_t(frame.Height));
}

}  // namespace

// Gives false when the encoder throws GIFException; out.Bytes may then hold part of a stream, and
// only a successful call fills out's description.
bool TGIFFrame::EncodeImageData(const std::uint8_t* pixels, int width, int height, bool interlaced, int bits,
                                int colors, TEncodedImageData& out) {
  const TLZWFrame frame{pixels, width, height, interlaced, bits, colors};
  StartEncoding(frame, out);
  TVectorStream stream(out.Bytes);
  TFastLZWEncoder encoder;
  try {
    TStageTimer timer(TStage::LZW);
    encoder.Compress(stream, bits, width, height, interlaced, pixels, colors);
  } catch (const GIFException&) {
    return false;
  }
  Describe(frame, out);
  return true;
}

// Returns one flag per pair, with n = the shorter span. Frames that cannot go through
// CompressGroup together are each encoded alone.
std::vector<bool> TGIFFrame::EncodeImageDataGroup(std::span<const TLZWFrame> frames,
                                                  std::span<TEncodedImageData* const> outs) {
  const std::size_t n = std::min(frames.size(), outs.size());
  constexpr std::size_t kMax = TFastLZWEncoder::kMaxGroup;
  bool together = false;
  // The group path is taken only for 2 to kMax frames; a single frame, or more than kMax, takes
  // the per-frame loop below.
  if (n >= 2 && n <= kMax) {
    std::optional<TVectorStream> streams[kMax];
    TFastLZWEncoder encoders[kMax];
    TStream* s[kMax];
    TFastLZWEncoder* e[kMax];
    const TLZWFrame* f[kMax];
    for (std::size_t k = 0; k < n; ++k) {
      StartEncoding(frames[k], *outs[k]);
      // emplace builds each stream in place around its output's Bytes, which StartEncoding has
      // just cleared.
      s[k] = &streams[k].emplace(outs[k]->Bytes);
      e[k] = &encoders[k];
      f[k] = &frames[k];
    }
    TStageTimer timer(TStage::LZW);
    together = TFastLZWEncoder::CompressGroup(std::span(e, n), std::span(s, n), std::span(f, n));
  }
  std::vector<bool> ok(n, true);
  for (std::size_t k = 0; k < n; ++k) {
    const TLZWFrame& a = frames[k];
    // A group run marks every frame ok; only frames encoded alone can fail.
    if (together)
      Describe(a, *outs[k]);
    else
      ok[k] = EncodeImageData(a.Data, a.Width, a.Height, a.Interlace, a.BitsPerPixel, a.MaxColor, *outs[k]);
  }
  return ok;
}

// Resolution order is the frame's own table, then the global code size when the image uses one
// (bits 4 gives 16 colours), then imageBitsPerPixel. A frame without an image gets bits 0 and
// colours 1.
void TGIFFrame::WriterCodeSize(int imageBitsPerPixel, int& bits, int& colors) const {
  if (FColorMap.Count() > 0) {
    bits = FColorMap.BitsPerPixel();
    colors = FColorMap.Count();
  } else if (FImage && FImage->GlobalMapCodeSize()) {
    bits = FImage->CodeSizeWithoutLocalMap();
    colors = 1 << bits;
  } else {
    bits = FImage ? imageBitsPerPixel : 0;
    colors = 1 << bits;
  }
}

// A frame without a table of its own has a code size of its own only when the image codes such
// frames at its global table's size; else it follows the frames still to come.
bool TGIFFrame::CodeSizeKnown() const {
  return FColorMap.Count() > 0 || (FImage && FImage->GlobalMapCodeSize() && FImage->GlobalColorMap().Count() > 0);
}

void TGIFFrame::Compact() {
  if (FEncoded || !FImage || Empty() || !CodeSizeKnown()) return;
  int bits, colors;
  // Because CodeSizeKnown holds here, the last branch of WriterCodeSize is never reached, so the 0
  // is never read.
  WriterCodeSize(0, bits, colors);
  TEncodedImageData encoded;
  // On failure the frame simply keeps its pixels.
  if (!EncodeImageData(FData.get(), Width(), Height(), Interlaced(), bits, colors, encoded)) return;
  StoreEncoded(encoded);
}

void TGIFFrame::Compact(TEncodedImageData&& encoded) {
  if (FEncoded || !FImage || Empty() || !CodeSizeKnown()) return;
  TStageTimer timer(TStage::Other);
  int bits, colors;
  WriterCodeSize(0, bits, colors);
  // Empty bytes, such as those left by a failed encode, never fit; any mismatch, including of the
  // hash, re-encodes from the pixels.
  const bool fits = !encoded.Bytes.empty() && encoded.Bits == bits && encoded.Colors == colors &&
                    encoded.Width == Width() && encoded.Height == Height() && encoded.Interlaced == Interlaced() &&
                    encoded.PixelHash == FramePixelHash(FData.get(), std::size_t(FDataSize));
  if (!fits) {
    Compact();
    return;
  }
  StoreEncoded(encoded);
}

void TGIFFrame::StoreEncoded(TEncodedImageData& encoded) {
  // The encoded reference holds a shared pointer to the store, so the store outlives the image for
  // as long as this frame refers to it.
  std::shared_ptr<TFrameStore> store = FImage->FrameStore();
  auto ref = std::make_unique<TEncodedRef>();
  TStageTimer timer(TStage::Write);
  try {
    ref->Offset = store->Append(encoded.Bytes);
  } catch (const EStreamError&) {
    // No room for it (a full disk): the frame keeps its pixels and is written from them.
    return;
  }
  ref->Store = std::move(store);
  ref->Size = encoded.Bytes.size();
  ref->Bits = encoded.Bits;
  ref->Colors = encoded.Colors;
  ref->Interlaced = encoded.Interlaced;
  // The pixels are released only after the reference is complete; an Append failure above leaves
  // both unchanged.
  FEncoded = std::move(ref);
  FData.reset();
}

// Requires FEncoded. The first stored byte is the LZW minimum code size, and the rest is read as
// data sub-blocks.
void TGIFFrame::Expand() const {
  const TEncodedRef& e = *FEncoded;
  std::vector<std::uint8_t> bytes(e.Size);
  e.Store->Read(e.Offset, bytes);
  const int width = Width(), height = Height();
  // The array starts zeroed, so rows left undecoded by short data stay at index 0.
  auto data = std::make_unique<std::uint8_t[]>(std::size_t(FDataSize));

  TMemoryStream stream(std::move(bytes));
  std::uint8_t minCodeSize = 0;
  stream.ReadBuffer(&minCodeSize, 1);
  TGIFBitReader reader(stream, {});
  auto decoder = std::make_unique<TGIFLZWDecoder>(reader, minCodeSize);
  if (!e.Interlaced) {
    decoder->Decode(data.get(), FDataSize);
  } else {
    TInterlacedRows rows;
    for (int filled = 0; filled < height; ++filled) {
      // Rows arrive in interlace pass order, and TInterlacedRows gives each one's place. A short
      // row or the end of the passes stops the loop.
      if (decoder->Decode(data.get() + std::size_t(rows.Row) * std::size_t(width), width) < width) break;
      if (!rows.Next(height)) break;
    }
  }
  FData = std::move(data);
  FEncoded.reset();
}

std::shared_ptr<TFrameStore> TGIFImage::FrameStore() {
  // The store is created on first use and then shared by every frame the image compacts.
  if (!FFrameStore) FFrameStore = std::make_shared<TMemoryFrameStore>();
  return FFrameStore;
}

}  // namespace clipsmith

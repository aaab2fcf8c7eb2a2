// The LZW encoder of GIF image data: the hashed string table, and the direct one the writer uses.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gif/gif_stream.h"
#include "gif/gif_types.h"

namespace clipsmith {

class THashTable {
 public:
  static constexpr int kHashSize = 8009;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;

  THashTable() { Clear(); }
  void Clear() { FTable.fill(kEmpty); }
  void Insert(std::uint32_t key, int code) {
    int h = HashOfKey(key);
    while ((FTable[std::size_t(h)] >> 12) != 0xFFFFF) h = NextProbe(h);
    FTable[std::size_t(h)] = (key << 12) | (std::uint32_t(code) & 0xFFF);
  }
  // The code of key, or -1.
  int Lookup(std::uint32_t key) const {
    int h = HashOfKey(key);
    for (;;) {
      const std::uint32_t e = FTable[std::size_t(h)];
      // No key reaches the empty pattern, so the order of the two tests does not matter.
      if ((e >> 12) == key) return int(e & 0xFFF);
      if ((e >> 12) == 0xFFFFF) return -1;
      h = NextProbe(h);
    }
  }
  static int HashOfKey(std::uint32_t key) { return int(((key >> 4) ^ key) % kHashSize); }
  static int NextProbe(int h) {
    int d = h == 0 ? 1 : kHashSize - h;
    h -= d;
    return h < 0 ? h + kHashSize : h;
  }

 private:
  std::array<std::uint32_t, kHashSize> FTable;
};

// One frame's pixels to compress: Width x Height indices below MaxColor, BitsPerPixel the code
// size the colour map asks for.
struct TLZWFrame {
  const std::uint8_t* Data = nullptr;
  int Width = 0, Height = 0;
  bool Interlace = false;
  int BitsPerPixel = 8;
  int MaxColor = 256;
  // The caller made every pixel below MaxColor itself (a frame difference with its own small
  // table), so that frames of fewer colours may be walked together without a check per pixel.
  bool Checked = false;
  // A frame difference whose pixels that stay may be written either way (see CompressChoosing):
  // per pixel 0, or 1 + the value besides Transparent; the values written go to Chosen.
  const std::uint8_t* Stays = nullptr;
  int Transparent = 0;
  std::uint8_t* Chosen = nullptr;
};

class TGIFEncoder {
 public:
  virtual ~TGIFEncoder() = default;
  // Compresses one frame: minimum code size, data sub-blocks, terminator.
  void Compress(TStream& stream, int bitsPerPixel, int width, int height, bool interlace, const std::uint8_t* data,
                int maxColor);

  TGIFWarning FOnWarning;

 protected:
  virtual void EmitCode(int code);
  virtual void EmitClear();
  // The bit packing of EmitCode, least significant bit first; shared by the base and the LZW
  // encoder without a virtual call on the hot path.
  void PackCode(int code) {
    if (OutputBits > 0)
      OutputBucket = (std::uint32_t(code) << OutputBits) | (OutputBucket & ((1u << OutputBits) - 1));
    else
      OutputBucket = std::uint32_t(code);
    OutputBits += BitsPerCode;
    while (OutputBits >= 8) {
      GIFStream->WriteByte(std::uint8_t(OutputBucket));
      OutputBucket >>= 8;
      OutputBits -= 8;
    }
    if (code == EOFCode) {
      // The high bits of the last byte that carry no code are zero.
      while (OutputBits > 0) {
        GIFStream->WriteByte(std::uint8_t(OutputBucket));
        OutputBucket >>= 8;
        OutputBits -= 8;
      }
    }
  }
  virtual void EncodePixels() = 0;
  // Compress in two halves: the fields, the code size byte and the sub-block writer; then the end
  // code, the last sub-block and the terminator.
  void Begin(TStream& stream, const TLZWFrame& frame);
  void End();
  // Advances the pixel walk; false when the frame is done.
  bool NextPixel();
  // The part of NextPixel after a run ends: the next row of an interlaced frame.
  bool NextRun();

  int MaxColor = 0;
  int BitsPerPixel = 0;
  TStream* Stream = nullptr;
  int Width = 0, Height = 0;
  bool Interlace = false;
  const std::uint8_t* Data = nullptr;
  std::unique_ptr<TGIFWriter> GIFStream;
  std::uint32_t OutputBucket = 0;
  int OutputBits = 0;
  bool ClearFlag = false;
  int BitsPerCode = 0;
  int InitialBitsPerCode = 0;
  int MaxCode = 0;
  int ClearCode = 0;
  int EOFCode = 0;
  int BaseCode = 0;
  const std::uint8_t* Pixel = nullptr;
  std::int64_t cX = 0;
  int Y = 0;
  int Pass = 0;
};

class TLZWEncoder final : public TGIFEncoder {
 protected:
  void EmitCode(int code) override;
  void EmitClear() override;
  void EncodePixels() override;

 private:
  int Prefix = 0;
  int FreeEntry = 0;
  std::unique_ptr<THashTable> HashTable;
};

// The choices of TFastLZWEncoder::CompressChoosing by the obvious route (an ordered map for the
// string table, no codes written): what it is tested against, with TLZWEncoder of the values
// chosen for its bytes.
std::vector<std::uint8_t> ChooseStayingPixelsReference(const TLZWFrame& frame, const std::uint8_t* stays,
                                                       int transparent);

// The string table of the fast encoder, in two parts. Keys below 65536 (a prefix code below 256,
// which at 8 bits is a string of one pixel) index 64K child codes directly: those lookups follow
// a miss, so their key is known from the pixels alone and can be fetched ahead. The child codes
// are never cleared; one counts only while the code it names still records that same key, and
// those records (16 KB) are what a clear resets, so stale entries of an earlier frame or
// generation never match. Longer strings go to 8192 slots of key << 12 | code, probed from a
// hash, which stay in the first-level cache: a table indexed directly by every prefix code
// (2 MB) does not, and in a conversion its lookups along a string wait on memory.
struct TLZWStringTable {
  static constexpr std::uint32_t kNoKey = 0xFFFFFFFF;
  static constexpr std::uint32_t kDirectKeys = 65536;
  static constexpr int kSlotBits = 13;
  static constexpr std::uint32_t kSlots = 1u << kSlotBits;
  // Key 0xFFFFF with code 4095: no code 4095 is ever assigned, so no entry looks like this.
  static constexpr std::uint32_t kEmptySlot = 0xFFFFFFFF;
  std::uint16_t Child[kDirectKeys];
  std::uint32_t KeyOf[4096];
  std::uint32_t Slot[kSlots];
};

// The same code stream as TLZWEncoder, byte for byte, from the two-part table and a 64-bit bit
// bucket. The frame writer uses this one; TLZWEncoder stays as the plain reference.
class TFastLZWEncoder final : public TGIFEncoder {
 public:
  // Compress of frame k with encoder k into stream k, two to kMaxGroup frames walked together, a
  // pixel of each in turn, which takes less time than one after the other; the same bytes. Only
  // for frames of 256 colours in one run (not interlaced, not empty) and distinct encoders; false,
  // and nothing done, for others. Frames with Stays (all of the group, and Checked) are written
  // as CompressChoosing writes them.
  static constexpr std::size_t kMaxGroup = 4;
  static bool CompressGroup(std::span<TFastLZWEncoder* const> encoders, std::span<TStream* const> streams,
                            std::span<const TLZWFrame* const> frames);

  // Compress of a frame difference, in which a pixel the screen already shows may be written in
  // its colour or as the transparent index: the picture is the same. A pixel with stays[i] > 0
  // may also be written as the other of stays[i] - 1 and transparent; it takes the value that
  // continues the string the table holds, its own first, so that strings run longer than either
  // choice made for whole stretches would let them. chosen receives every value written; the
  // number of codes written is returned. Not for interlaced frames.
  std::size_t CompressChoosing(TStream& stream, const TLZWFrame& frame, const std::uint8_t* stays, int transparent,
                               std::uint8_t* chosen);
  // The codes the last frame compressed took, the end code among them.
  std::size_t Codes() const { return FCodes + 1; }

 protected:
  void EncodePixels() override;

 private:
  struct TCoder;
  const std::uint8_t* FStays = nullptr;
  int FTransparent = 0;
  std::uint8_t* FChosen = nullptr;
  std::size_t FCodes = 0;
  TLZWFrame FFrame;  // the frame of a group walk
  template <bool Choosing, class... C>
  static void WalkTogether(C&... coders);
};

}  // namespace clipsmith

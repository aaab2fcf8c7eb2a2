#include "gif/lzw_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace clipsmith {

namespace {

constexpr int MaxCodeForWidth(int bits) { return (1 << bits) - 1; }
constexpr int kLargestCodeWidth = 12;
constexpr int kTableFull = 4095;

}  // namespace

void TGIFEncoder::Compress(TStream& stream, int bitsPerPixel, int width, int height, bool interlace,
                           const std::uint8_t* data, int maxColor) {
  Begin(stream, {data, width, height, interlace, bitsPerPixel, maxColor});
  // On failure the writer still hands its pending bytes to the stream (in its destructor); the
  // end code and the terminator are not written.
  try {
    if (Data && Height > 0 && Width > 0) EncodePixels();
  } catch (...) {
    GIFStream.reset();
    throw;
  }
  End();
}

void TGIFEncoder::Begin(TStream& stream, const TLZWFrame& frame) {
  MaxColor = frame.MaxColor;
  BitsPerPixel = frame.BitsPerPixel < 2 ? 2 : frame.BitsPerPixel;
  Stream = &stream;
  Width = frame.Width;
  Height = frame.Height;
  Interlace = frame.Interlace;
  Data = frame.Data;
  Pixel = frame.Data;

  InitialBitsPerCode = BitsPerPixel + 1;
  stream.WriteByte(std::uint8_t(BitsPerPixel));

  BitsPerCode = InitialBitsPerCode;
  MaxCode = MaxCodeForWidth(BitsPerCode);
  ClearCode = 1 << (InitialBitsPerCode - 1);
  EOFCode = ClearCode + 1;
  BaseCode = ClearCode + 2;
  OutputBucket = 0;
  OutputBits = 0;
  ClearFlag = false;
  cX = Interlace ? std::int64_t(Width) : std::int64_t(Width) * Height;
  Y = 0;
  Pass = 0;

  GIFStream = std::make_unique<TGIFWriter>(stream, FOnWarning);
}

void TGIFEncoder::End() {
  EmitCode(EOFCode);
  GIFStream->FlushBuffer();
  GIFStream.reset();
  Stream->WriteByte(0);
}

void TGIFEncoder::EmitCode(int code) { PackCode(code); }

void TGIFEncoder::EmitClear() {
  ClearFlag = true;
  EmitCode(ClearCode);
}

bool TGIFEncoder::NextPixel() { return --cX > 0 || NextRun(); }

bool TGIFEncoder::NextRun() {
  if (!Interlace) return false;
  static constexpr int kStep[4] = {8, 8, 4, 2};
  static constexpr int kStart[4] = {0, 4, 2, 1};
  cX = Width;
  Y += kStep[Pass];
  while (Y >= Height && Pass < 3) {
    ++Pass;
    Y = kStart[Pass];
  }
  if (Y >= Height) return false;
  Pixel = Data + std::size_t(Y) * std::size_t(Width);
  return true;
}

void TLZWEncoder::EmitCode(int code) {
  PackCode(code);
  if (FreeEntry > MaxCode || ClearFlag) {
    if (ClearFlag) {
      BitsPerCode = InitialBitsPerCode;
      MaxCode = MaxCodeForWidth(BitsPerCode);
      ClearFlag = false;
    } else {
      ++BitsPerCode;
      // At 12 bits the width stays: the table is cleared before code 4095 would be needed.
      MaxCode = BitsPerCode == kLargestCodeWidth ? 4096 : MaxCodeForWidth(BitsPerCode);
    }
  }
}

void TLZWEncoder::EmitClear() {
  TGIFEncoder::EmitClear();
  HashTable->Clear();
  FreeEntry = ClearCode + 2;
}

void TLZWEncoder::EncodePixels() {
  HashTable = std::make_unique<THashTable>();
  struct Release {
    std::unique_ptr<THashTable>& table;
    ~Release() { table.reset(); }
  } release{HashTable};

  EmitClear();
  // The walk runs on locals: the code bytes written through the sub-block buffer may alias any
  // member, which would force the pixel pointer and the counter back to memory on every write.
  const int maxColor = MaxColor;
  const THashTable& table = *HashTable;
  const std::uint8_t* p = Pixel;
  std::int64_t left = cX;
  int prefix = *p++;
  if (prefix >= maxColor) throw GIFException(gifmsg::sInvalidColor);
  // Every byte is a valid index of a 256-entry map, so only smaller maps check each pixel.
  const bool check = maxColor < 256;
  auto encode = [&](int c) __attribute__((always_inline)) {
    if (check && c >= maxColor) throw GIFException(gifmsg::sInvalidColor);
    const std::uint32_t key = (std::uint32_t(prefix) << 8) | std::uint32_t(c);
    const int code = table.Lookup(key);
    if (code >= 0) [[likely]] {
      prefix = code;
      return;
    }
    EmitCode(prefix);
    prefix = c;
    if (FreeEntry < kTableFull) {
      HashTable->Insert(key, FreeEntry);
      ++FreeEntry;
    } else {
      EmitClear();
    }
  };
  for (;;) {
    while (--left > 0) encode(*p++);
    // The run (the whole frame, or one row when interlaced) is done; NextPixel's row step.
    cX = 0;
    if (!NextRun()) break;
    p = Pixel;
    left = cX;
    encode(*p++);
  }
  Prefix = prefix;
  EmitCode(Prefix);
}

}  // namespace clipsmith

namespace clipsmith {

namespace {

// One table per thread, kept between frames: allocated once, and since no child entry is trusted
// without its key record, the 128 KB of children are never cleared.
// One for each frame of a group.
TLZWStringTable& ThreadStringTable(std::size_t which) {
  // Value-initialised: every child entry starts as code 0, which no key record names.
  thread_local std::array<std::unique_ptr<TLZWStringTable>, TFastLZWEncoder::kMaxGroup> tables;
  if (!tables[which]) tables[which] = std::make_unique<TLZWStringTable>();
  return *tables[which];
}

// Where a key was found, or where it goes: a code (-1 for none) and, for a key of the probed
// part, its slot.
struct TFound {
  int Code;
  std::uint32_t Slot;
};

inline __attribute__((always_inline)) TFound Find(const TLZWStringTable& t, std::uint32_t key) {
  if (key < TLZWStringTable::kDirectKeys) {
    const int code = t.Child[key];
    return {t.KeyOf[code] == key ? code : -1, 0};
  }
  // Linear probing from a multiplicative hash; the table is never more than half full.
  std::uint32_t h = (key * 0x9E3779B1u) >> (32 - TLZWStringTable::kSlotBits);
  const std::uint32_t tag = key << 12;
  for (;;) {
    const std::uint32_t e = t.Slot[h];
    if ((e ^ tag) < 4096) return {int(e & 4095), h};
    if (e == TLZWStringTable::kEmptySlot) return {-1, h};
    h = (h + 1) & (TLZWStringTable::kSlots - 1);
  }
}

inline __attribute__((always_inline)) void Insert(TLZWStringTable& t, TFound at, std::uint32_t key, int code) {
  if (key < TLZWStringTable::kDirectKeys) {
    t.Child[key] = std::uint16_t(code);
    t.KeyOf[code] = key;
  } else {
    t.Slot[at.Slot] = (key << 12) | std::uint32_t(code);
  }
}

void Forget(TLZWStringTable& t) {
  std::fill(std::begin(t.KeyOf), std::end(t.KeyOf), TLZWStringTable::kNoKey);
  std::fill(std::begin(t.Slot), std::end(t.Slot), TLZWStringTable::kEmptySlot);
}

}  // namespace

// The fast encoder's walk over one frame with its state in one place, so that two frames can be
// walked in turn: TLZWEncoder's code stream from the two-part table and a 64-bit bit bucket. A
// coder lives on its walker's stack and every method is inlined, its address never taken: the
// compiler then keeps its state in registers, which no byte or table written can alias. The
// output buffer is therefore not a member.
struct TFastLZWEncoder::TCoder {
  TFastLZWEncoder& E;
  TLZWStringTable& Table;
  const int ClearCode, BaseCode, InitialBits, MaxColor;
  int Width, MaxCode;
  int FreeEntry;
  // Bits not yet handed on, least significant first; fewer than 8 between codes, at most 7 + 12 + 12.
  std::uint64_t Bucket;
  int Bits;
  // Room for 4096 bytes and one more code's 8.
  std::uint8_t* const Out;
  int OutCount = 0;
  const std::uint8_t* P;
  std::int64_t Left;
  int Prefix = 0;

  TCoder(TFastLZWEncoder& e, TLZWStringTable& table, std::uint8_t* out)
      : E(e),
        Table(table),
        ClearCode(e.ClearCode),
        BaseCode(e.BaseCode),
        InitialBits(e.InitialBitsPerCode),
        MaxColor(e.MaxColor),
        Width(e.BitsPerCode),
        MaxCode(e.MaxCode),
        FreeEntry(e.BaseCode),
        Bucket(e.OutputBucket & ((std::uint64_t(1) << e.OutputBits) - 1)),
        Bits(e.OutputBits),
        Out(out),
        P(e.Pixel),
        Left(e.cX) {}

  __attribute__((always_inline)) void HandOn() {
    const int n = OutCount;
    OutCount = 0;
    E.GIFStream->Write(Out, std::size_t(n));
  }

  // What TLZWEncoder's EmitCode does: pack in the current width, then widen once the next code to
  // assign no longer fits.
  __attribute__((always_inline)) void Emit(int code) {
    Bucket |= std::uint64_t(code) << Bits;
    Bits += Width;
    if (FreeEntry > MaxCode) {
      ++Width;
      MaxCode = Width == kLargestCodeWidth ? 4096 : MaxCodeForWidth(Width);
    }
    // Every whole byte leaves at once without a branch: eight bytes stored, the whole ones counted.
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(Out + OutCount, &Bucket, 8);
    } else {
      for (int i = 0; i < 8; ++i) Out[OutCount + i] = std::uint8_t(Bucket >> (8 * i));
    }
    const int whole = Bits >> 3;
    OutCount += whole;
    Bucket >>= 8 * whole;
    Bits &= 7;
    if (OutCount > 4096) HandOn();
  }

  __attribute__((always_inline)) void EmitClear() {
    Bucket |= std::uint64_t(ClearCode) << Bits;
    Bits += Width;
    Width = InitialBits;
    MaxCode = MaxCodeForWidth(Width);
    Forget(Table);
    FreeEntry = BaseCode;
  }

  // Whole bytes go on to the sub-block writer; the partial byte stays in the encoder's bucket,
  // where the end code (or nothing, on failure) completes it.
  __attribute__((always_inline)) void Settle() {
    while (Bits >= 8) {
      Out[OutCount++] = std::uint8_t(Bucket);
      Bucket >>= 8;
      Bits -= 8;
      if (OutCount >= 4096) HandOn();
    }
    HandOn();
    E.OutputBucket = std::uint32_t(Bucket);
    E.OutputBits = Bits;
    E.BitsPerCode = Width;
    E.MaxCode = MaxCode;
  }

  __attribute__((always_inline)) void Start() {
    EmitClear();
    Prefix = *P++;
    if (Prefix >= MaxColor) throw GIFException(gifmsg::sInvalidColor);
  }

  // Every byte is a valid index of a 256-entry map, so only smaller maps check each pixel; the
  // check is compiled out of the walk that does not need it.
  template <bool Check>
  __attribute__((always_inline)) void Encode(int c) {
    if (Check && c >= MaxColor) throw GIFException(gifmsg::sInvalidColor);
    const std::uint32_t key = (std::uint32_t(Prefix) << 8) | std::uint32_t(c);
    const TFound at = Find(Table, key);
    if (at.Code >= 0) {
      Prefix = at.Code;
      return;
    }
    Emit(Prefix);
    Prefix = c;
    if (FreeEntry < kTableFull) {
      Insert(Table, at, key, FreeEntry);
      ++FreeEntry;
    } else {
      EmitClear();
    }
  }

  // Most lookups follow a miss, so their key is just (previous pixel, pixel): known from the
  // pixels alone, it can be fetched from the table well before the walk gets there.
  static constexpr int kAhead = 12;
  __attribute__((always_inline)) void FetchAhead() const {
    __builtin_prefetch(&Table.Child[(std::uint32_t(P[kAhead - 1]) << 8) | P[kAhead]]);
  }

  // The rest of the frame: Left - 1 more pixels of this run, then the runs after it.
  template <bool Check>
  __attribute__((always_inline)) void Walk() {
    for (;;) {
      for (; Left > kAhead + 1; --Left) {
        FetchAhead();
        Encode<Check>(*P++);
      }
      while (--Left > 0) Encode<Check>(*P++);
      E.cX = 0;
      if (!E.NextRun()) break;
      P = E.Pixel;
      Left = E.cX;
      Encode<Check>(*P++);
    }
  }

  __attribute__((always_inline)) void Run() {
    try {
      Start();
      if (MaxColor < 256)
        Walk<true>();
      else
        Walk<false>();
      Emit(Prefix);
    } catch (...) {
      Settle();
      throw;
    }
    Settle();
  }
};

void TFastLZWEncoder::EncodePixels() {
  std::uint8_t out[4096 + 8];
  TCoder coder(*this, ThreadStringTable(0), out);
  coder.Run();
}

// Each walk waits on its own table lookups pixel after pixel; taken in turn, the processor works
// on one while the others wait. The coders are separate locals, never reached through an array,
// so that their state stays in registers as far as they go round.
template <class... C>
__attribute__((always_inline)) inline void TFastLZWEncoder::WalkTogether(C&... c) {
  (c.Start(), ...);
  const std::int64_t all = std::min({c.Left...}) - 1;
  std::int64_t n = all;
  for (; n > TCoder::kAhead; --n) {
    (c.FetchAhead(), ...);
    (c.template Encode<false>(*c.P++), ...);
  }
  for (; n > 0; --n) (c.template Encode<false>(*c.P++), ...);
  ((c.Left -= all, c.template Walk<false>(), c.Emit(c.Prefix), c.Settle()), ...);
}

bool TFastLZWEncoder::CompressGroup(std::span<TFastLZWEncoder* const> encoders, std::span<TStream* const> streams,
                                    std::span<const TLZWFrame* const> frames) {
  // Frames whose pixels need no check (256 colours, or pixels the caller made below its count),
  // in one run each: what a conversion makes.
  auto groups = [](const TLZWFrame& f) {
    return f.Data && f.Width > 0 && f.Height > 0 && !f.Interlace && (f.MaxColor >= 256 || f.Checked);
  };
  const std::size_t n = encoders.size();
  if (n < 2 || n > kMaxGroup || streams.size() != n || frames.size() != n) return false;
  for (std::size_t k = 0; k < n; ++k) {
    if (!groups(*frames[k])) return false;
    for (std::size_t j = 0; j < k; ++j)
      if (encoders[j] == encoders[k]) return false;
  }
  for (std::size_t k = 0; k < n; ++k) encoders[k]->Begin(*streams[k], *frames[k]);
  try {
    using TOut = std::uint8_t[4096 + 8];
    TOut o0, o1, o2, o3;
    TFastLZWEncoder* const* e = encoders.data();
    TCoder c0(*e[0], ThreadStringTable(0), o0), c1(*e[1], ThreadStringTable(1), o1);
    if (n == 2) {
      WalkTogether(c0, c1);
    } else if (n == 3) {
      TCoder c2(*e[2], ThreadStringTable(2), o2);
      WalkTogether(c0, c1, c2);
    } else {
      TCoder c2(*e[2], ThreadStringTable(2), o2), c3(*e[3], ThreadStringTable(3), o3);
      WalkTogether(c0, c1, c2, c3);
    }
  } catch (...) {
    for (TFastLZWEncoder* e : encoders) e->GIFStream.reset();
    throw;
  }
  for (TFastLZWEncoder* e : encoders) e->End();
  return true;
}

}  // namespace clipsmith

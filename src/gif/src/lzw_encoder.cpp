#include "gif/lzw_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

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
  std::size_t Codes = 0;
  // Frame differences: where pixels that may be written either way are, and where the values
  // written go (CompressChoosing).
  const std::uint8_t* Base = nullptr;
  const std::uint8_t* End = nullptr;
  const std::uint8_t* Stays = nullptr;
  std::uint8_t* Chosen = nullptr;
  int Transparent = 0;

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
    ++Codes;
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
    AddString(at, key);
  }

  // The string just ended, gone on with the pixel of key, becomes the next free code; a full
  // table starts again instead.
  __attribute__((always_inline)) void AddString(const TFound& at, std::uint32_t key) {
    if (FreeEntry < kTableFull) {
      Insert(Table, at, key, FreeEntry);
      ++FreeEntry;
    } else {
      EmitClear();
    }
  }

  // A pixel that may also be written as other: the string goes on with whichever of the two the
  // table holds after it, c first; else a new string starts with c, or with other when only
  // that one has a string on into the next pixel's c. The value written.
  __attribute__((always_inline)) int EncodeEither(int c, int other) {
    const std::uint32_t key = (std::uint32_t(Prefix) << 8) | std::uint32_t(c);
    const TFound at = Find(Table, key);
    if (at.Code >= 0) {
      Prefix = at.Code;
      return c;
    }
    const std::uint32_t altKey = (std::uint32_t(Prefix) << 8) | std::uint32_t(other);
    const TFound alt = Find(Table, altKey);
    if (alt.Code >= 0) {
      Prefix = alt.Code;
      return other;
    }
    Emit(Prefix);
    // A new string starts: with other when only other goes on into the next pixel's value.
    if (P < End && Find(Table, (std::uint32_t(c) << 8) | P[0]).Code < 0 &&
        Find(Table, (std::uint32_t(other) << 8) | P[0]).Code >= 0) {
      Prefix = other;
      AddString(alt, altKey);
      return other;
    }
    Prefix = c;
    AddString(at, key);
    return c;
  }

  // Frame differences, one run each: Start, with the first pixel written as it is.
  __attribute__((always_inline)) void StartChoosing(const TLZWFrame& f) {
    Base = f.Data;
    End = f.Data + std::size_t(f.Width) * std::size_t(f.Height);
    Stays = f.Stays;
    Chosen = f.Chosen;
    Transparent = f.Transparent;
    Start();
    Chosen[0] = std::uint8_t(Prefix);
  }

  // The next pixel, which may be written either way where Stays says so. Check: the values are
  // checked against the colour count (a caller that did not make them below it).
  template <bool Check>
  __attribute__((always_inline)) void StepChoosing() {
    const std::size_t i = std::size_t(P - Base);
    const int c = *P++;
    if (Check && c >= MaxColor) throw GIFException(gifmsg::sInvalidColor);
    const std::uint8_t s = Stays[i];
    if (s == 0) {
      Encode<false>(c);
      Chosen[i] = std::uint8_t(c);
      return;
    }
    const int other = c == Transparent ? int(s) - 1 : Transparent;
    if (Check && other >= MaxColor) throw GIFException(gifmsg::sInvalidColor);
    Chosen[i] = std::uint8_t(EncodeEither(c, other));
  }

  // The rest of a frame difference: Left - 1 more pixels.
  template <bool Check>
  __attribute__((always_inline)) void WalkChoosing() {
    for (; Left > kAhead + 1; --Left) {
      FetchAhead();
      StepChoosing<Check>();
    }
    while (--Left > 0) StepChoosing<Check>();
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
  if (!FChosen) {
    coder.Run();
    FCodes = coder.Codes;
    return;
  }
  try {
    TLZWFrame f{Data, Width, Height, false, BitsPerPixel, MaxColor};
    f.Stays = FStays;
    f.Transparent = FTransparent;
    f.Chosen = FChosen;
    coder.StartChoosing(f);
    coder.WalkChoosing<true>();
    coder.Emit(coder.Prefix);
  } catch (...) {
    coder.Settle();
    throw;
  }
  coder.Settle();
  FCodes = coder.Codes;
}

std::size_t TFastLZWEncoder::CompressChoosing(TStream& stream, const TLZWFrame& frame, const std::uint8_t* stays,
                                              int transparent, std::uint8_t* chosen) {
  if (frame.Interlace) throw GIFException(gifmsg::sInvalidStream);
  const std::size_t count = std::size_t(std::max(frame.Width, 0)) * std::size_t(std::max(frame.Height, 0));
  // Without pixels that stay the walk is the plain one; chosen is still filled.
  FStays = stays;
  FTransparent = transparent;
  FChosen = chosen;
  FCodes = 0;
  struct Reset {
    TFastLZWEncoder& e;
    ~Reset() { e.FStays = nullptr, e.FChosen = nullptr; }
  } reset{*this};
  if (!stays) {
    FChosen = nullptr;
    Compress(stream, frame.BitsPerPixel, frame.Width, frame.Height, false, frame.Data, frame.MaxColor);
    if (count > 0) std::memcpy(chosen, frame.Data, count);
    return FCodes + 1;
  }
  Compress(stream, frame.BitsPerPixel, frame.Width, frame.Height, false, frame.Data, frame.MaxColor);
  return FCodes + 1;
}

// Each walk waits on its own table lookups pixel after pixel; taken in turn, the processor works
// on one while the others wait. The coders are separate locals, never reached through an array,
// so that their state stays in registers as far as they go round.
template <bool Choosing, class... C>
__attribute__((always_inline)) inline void TFastLZWEncoder::WalkTogether(C&... c) {
  if constexpr (Choosing) {
    (c.StartChoosing(c.E.FFrame), ...);
  } else {
    (c.Start(), ...);
  }
  const std::int64_t all = std::min({c.Left...}) - 1;
  std::int64_t n = all;
  for (; n > TCoder::kAhead; --n) {
    (c.FetchAhead(), ...);
    if constexpr (Choosing) {
      (c.template StepChoosing<false>(), ...);
    } else {
      (c.template Encode<false>(*c.P++), ...);
    }
  }
  for (; n > 0; --n) {
    if constexpr (Choosing) {
      (c.template StepChoosing<false>(), ...);
    } else {
      (c.template Encode<false>(*c.P++), ...);
    }
  }
  if constexpr (Choosing) {
    ((c.Left -= all, c.template WalkChoosing<false>(), c.Emit(c.Prefix), c.Settle(), c.E.FCodes = c.Codes), ...);
  } else {
    ((c.Left -= all, c.template Walk<false>(), c.Emit(c.Prefix), c.Settle(), c.E.FCodes = c.Codes), ...);
  }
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
  const bool choosing = frames[0]->Stays != nullptr;
  for (std::size_t k = 0; k < n; ++k) {
    if (!groups(*frames[k])) return false;
    // Frames that choose only with others that do, every value below the count.
    if ((frames[k]->Stays != nullptr) != choosing || (choosing && (!frames[k]->Checked || !frames[k]->Chosen)))
      return false;
    for (std::size_t j = 0; j < k; ++j)
      if (encoders[j] == encoders[k]) return false;
  }
  for (std::size_t k = 0; k < n; ++k) {
    encoders[k]->Begin(*streams[k], *frames[k]);
    encoders[k]->FFrame = *frames[k];
  }
  try {
    using TOut = std::uint8_t[4096 + 8];
    TOut o0, o1, o2, o3;
    TFastLZWEncoder* const* e = encoders.data();
    TCoder c0(*e[0], ThreadStringTable(0), o0), c1(*e[1], ThreadStringTable(1), o1);
    auto walk = [&](auto&... c) {
      if (choosing)
        WalkTogether<true>(c...);
      else
        WalkTogether<false>(c...);
    };
    if (n == 2) {
      walk(c0, c1);
    } else if (n == 3) {
      TCoder c2(*e[2], ThreadStringTable(2), o2);
      walk(c0, c1, c2);
    } else {
      TCoder c2(*e[2], ThreadStringTable(2), o2), c3(*e[3], ThreadStringTable(3), o3);
      walk(c0, c1, c2, c3);
    }
  } catch (...) {
    for (TFastLZWEncoder* e : encoders) e->GIFStream.reset();
    throw;
  }
  for (TFastLZWEncoder* e : encoders) e->End();
  return true;
}

}  // namespace clipsmith

namespace clipsmith {

std::vector<std::uint8_t> ChooseStayingPixelsReference(const TLZWFrame& frame, const std::uint8_t* stays,
                                                       int transparent) {
  const std::size_t count = std::size_t(frame.Width) * std::size_t(frame.Height);
  std::vector<std::uint8_t> out(count);
  if (count == 0) return out;
  const int bits = std::max(frame.BitsPerPixel, 2);
  const int first = (1 << bits) + 2;
  std::map<std::pair<int, int>, int> strings;
  int next = first;
  int prefix = frame.Data[0];
  out[0] = frame.Data[0];
  for (std::size_t i = 1; i < count; ++i) {
    std::vector<int> ways{frame.Data[i]};
    if (stays && stays[i]) ways.push_back(frame.Data[i] == transparent ? stays[i] - 1 : transparent);
    bool found = false;
    for (int v : ways) {
      const auto at = strings.find({prefix, v});
      if (at == strings.end()) continue;
      prefix = at->second;
      out[i] = std::uint8_t(v);
      found = true;
      break;
    }
    if (found) continue;
    // A new string: the pixel's own value, or the other when only the other has a string on
    // into the next pixel's own value. The table holds 4095 codes at most, then starts over.
    int start = frame.Data[i];
    if (ways.size() == 2 && i + 1 < count && !strings.count({ways[0], frame.Data[i + 1]}) &&
        strings.count({ways[1], frame.Data[i + 1]}))
      start = ways[1];
    if (next < kTableFull) {
      strings[{prefix, start}] = next++;
    } else {
      strings.clear();
      next = first;
    }
    prefix = start;
    out[i] = std::uint8_t(start);
  }
  return out;
}

}  // namespace clipsmith

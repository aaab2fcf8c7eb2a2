// A stream that takes every byte written and keeps only their count: the size a file would
// have, with nothing stored.
#pragma once

#include <cstdint>

#include "graphics/stream.h"

namespace clipsmith {

class TCountingStream final : public TStream {
 public:
  // Reading gives nothing.
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void*, std::size_t count) override {
    FCount += count;
    return count;
  }
  // The position is the count, and stays there: a writer that moved back to write again would
  // have its bytes counted twice.
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    const std::int64_t here = std::int64_t(FCount);
    const std::int64_t target = origin == TSeekOrigin::soBeginning ? offset : here + offset;
    if (target != here) throw EStreamError("A counting stream cannot seek");
    return here;
  }
  std::int64_t Size() override { return std::int64_t(FCount); }
  std::uint64_t Count() const { return FCount; }

 private:
  std::uint64_t FCount = 0;
};

}  // namespace clipsmith

// A stream that collects what the encoder writes into a vector, which is then handed over whole.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/stream.h"

namespace clipsmith::detail {

class TVectorStream final : public TStream {
 public:
  explicit TVectorStream(std::vector<std::uint8_t>& out) : FOut(out) {}
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override {
    auto* p = static_cast<const std::uint8_t*>(buffer);
    FOut.insert(FOut.end(), p, p + count);
    return count;
  }
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return std::int64_t(FOut.size()); }

 private:
  std::vector<std::uint8_t>& FOut;
};

}  // namespace clipsmith::detail

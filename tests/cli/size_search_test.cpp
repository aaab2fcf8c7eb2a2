// The search for a size that fits, against byte counts made up to be awkward: a power law with
// a ripple that makes the size not grow steadily with the frame, and steps of it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/size_search.h"

using namespace clipsmith;

namespace {

struct TOutcome {
  std::optional<TSizeSearch::TPoint> Best;
  bool NothingFits = false;
  int Passes = 0;
  double Area = 0;  // pixels converted, in full-size frames
  std::vector<TGIFSize> Measured;
};

TOutcome Search(TGIFSize full, std::uint64_t limit, const std::function<std::uint64_t(TGIFSize)>& bytes) {
  TSizeSearch search(full, limit);
  TOutcome out;
  for (auto pass = search.NextPass(); !pass.empty(); pass = search.NextPass()) {
    for (TGIFSize s : pass) {
      EXPECT_GT(s.Width, 0);
      EXPECT_GT(s.Height, 0);
      EXPECT_LE(s.Width, full.Width);
      EXPECT_LE(s.Height, full.Height);
      EXPECT_GE(std::min(s.Width, s.Height), std::min(16, std::min(full.Width, full.Height)));
      for (TGIFSize seen : out.Measured) EXPECT_FALSE(seen == s) << "measured twice";
      search.Measured(s, bytes(s));
      out.Measured.push_back(s);
      out.Area += double(s.Width) * s.Height / (double(full.Width) * full.Height);
    }
  }
  out.Best = search.Best();
  out.NothingFits = search.NothingFits();
  out.Passes = search.Passes();
  return out;
}

// Bytes roughly as a GIF's: a fixed cost, then area to a power below 2, with a ripple.
std::function<std::uint64_t(TGIFSize)> Gif(double perPixel, double exponent, double ripple) {
  return [=](TGIFSize s) {
    const double pixels = double(s.Width) * s.Height;
    const double wobble = 1 + ripple * std::sin(s.Width * 0.7) ;
    return std::uint64_t(800 + perPixel * std::pow(pixels, exponent / 2) * wobble);
  };
}

}  // namespace

// Never over the limit, at least nine tenths of it used, proportions kept, and the work within
// what the time goal allows (the first pass converts about 1.2 full frames, a later one at most
// one).
TEST(SizeSearch, FitsAndUsesTheLimit) {
  struct Case {
    TGIFSize Full;
    double PerPixel, Exponent, Ripple;
    double Share;  // of the full size's bytes
  };
  const Case cases[] = {
      {{640, 480}, 40, 1.7, 0.0, 0.5},    {{640, 480}, 40, 1.7, 0.03, 0.5},  {{640, 480}, 40, 1.7, 0.03, 0.97},
      {{640, 480}, 40, 1.7, 0.03, 0.05},  {{640, 480}, 40, 1.5, 0.05, 0.3},  {{1920, 1080}, 30, 1.8, 0.02, 0.8},
      {{1920, 1080}, 30, 1.8, 0.02, 0.01}, {{480, 640}, 40, 2.0, 0.03, 0.7},  {{320, 32}, 60, 1.6, 0.03, 0.4},
      {{640, 480}, 40, 1.9, 0.04, 0.999}, {{640, 480}, 40, 1.9, 0.04, 0.2},  {{640, 480}, 40, 1.3, 0.01, 0.9},
  };
  for (const Case& c : cases) {
    const auto bytes = Gif(c.PerPixel, c.Exponent, c.Ripple);
    const std::uint64_t limit = std::uint64_t(double(bytes(c.Full)) * c.Share);
    SCOPED_TRACE(std::to_string(c.Full.Width) + "x" + std::to_string(c.Full.Height) + " limit " +
                 std::to_string(limit) + " (" + std::to_string(c.Share) + " of the full size) ripple " +
                 std::to_string(c.Ripple));
    ASSERT_GT(bytes(c.Full), limit);
    const TOutcome r = Search(c.Full, limit, bytes);
    ASSERT_TRUE(r.Best.has_value());
    EXPECT_FALSE(r.NothingFits);
    EXPECT_EQ(r.Best->Bytes, bytes(r.Best->Size));
    EXPECT_LE(r.Best->Bytes, limit);
    EXPECT_GE(double(r.Best->Bytes), 0.9 * double(limit));
    EXPECT_NEAR(double(r.Best->Size.Width) / r.Best->Size.Height, double(c.Full.Width) / c.Full.Height,
                1.0 / std::min(r.Best->Size.Width, r.Best->Size.Height));
    EXPECT_LE(r.Passes, 3);
    EXPECT_LE(r.Area, 1.21 + (r.Passes - 1) * TSizeSearch::kPassArea + 1e-9);
    EXPECT_LE(r.Passes, TSizeSearch::kMaxPasses);
  }
}

// The full size fits: it is taken as it is, after the one pass that measured it.
TEST(SizeSearch, TheFullSizeWhenItFits) {
  const auto bytes = Gif(40, 1.7, 0.03);
  const TOutcome r = Search({640, 480}, bytes({640, 480}), bytes);
  ASSERT_TRUE(r.Best.has_value());
  EXPECT_TRUE(r.Best->Size == (TGIFSize{640, 480}));
  EXPECT_EQ(r.Passes, 1);
}

// Not even 16 pixels on the shorter side fit: nothing is chosen, and the search says so after
// its first pass. A frame already smaller than that is the smallest size itself.
TEST(SizeSearch, NothingFits) {
  const auto bytes = Gif(40, 1.7, 0.0);
  for (TGIFSize full : {TGIFSize{640, 480}, TGIFSize{100, 10}, TGIFSize{1, 1}}) {
    TSizeSearch probe(full, 1);
    const std::uint64_t smallest = bytes(probe.Smallest());
    const TOutcome r = Search(full, smallest - 1, bytes);
    EXPECT_FALSE(r.Best.has_value());
    EXPECT_TRUE(r.NothingFits);
    EXPECT_EQ(r.Passes, 1);
  }
  TSizeSearch s({640, 480}, 1);
  EXPECT_TRUE(s.Smallest() == (TGIFSize{21, 16}));
  EXPECT_TRUE(TSizeSearch({100, 10}, 1).Smallest() == (TGIFSize{100, 10}));
  EXPECT_TRUE(TSizeSearch({48, 640}, 1).Smallest() == (TGIFSize{16, 213}));
}

// Sizes that jump about: the search may not find nine tenths, but what it takes was measured
// within the limit.
TEST(SizeSearch, NeverOverWhenTheBytesJumpAbout) {
  for (std::uint64_t limit : {50000u, 400000u, 2000000u, 7000000u}) {
    SCOPED_TRACE(limit);
    const auto bytes = [](TGIFSize s) {
      const std::uint64_t h = std::uint64_t(s.Width) * 2654435761u % 1000;
      return std::uint64_t(20.0 * s.Width * s.Height * (0.6 + h / 1000.0));
    };
    const TOutcome r = Search({640, 480}, limit, bytes);
    ASSERT_TRUE(r.Best.has_value());
    EXPECT_LE(r.Best->Bytes, limit);
    EXPECT_EQ(r.Best->Bytes, bytes(r.Best->Size));
    EXPECT_LE(r.Passes, TSizeSearch::kMaxPasses);
  }
}

// Conversions from an options value, on players of their own: two at once, in one thread or in
// two, each give the bytes each gives alone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <thread>

#include "app/conversion_player.h"
#include "app_test_support.h"

using namespace clipsmith;
using namespace clipsmith::apptest;
namespace fs = std::filesystem;

namespace {

// A player, a quiet host and a job, converting on the thread that made them.
struct TConverter {
  TConversionPlayer Player;
  TQuietHost Host;
  TConversionJob Job{Host, Player.Parts()};

  explicit TConverter(const std::string& clip) {
    Player.Graph.OnGraphStepComplete = [this](TFilterGraph*) {
      try {
        Job.FilterGraph1GraphStepComplete();
      } catch (const std::exception& e) {
        Host.Fail(e.what());
      }
    };
    Loaded = Player.Load(ClipPath(clip), Job);
  }
  std::string Loaded;
};

struct TSetup {
  std::string Clip;
  int StartMs, EndMs;
  TConversionOptions Options;
};

// Lossless 64 x 48: cropped, in greys, every frame. 320 x 240: scaled, frame differences, every
// third frame, played once, and counted at another size as well.
std::vector<TSetup> Setups(const std::string& dir) {
  TConversionOptions a;
  a.GIFFileName = dir + "/a.gif";
  a.XSrc = 8, a.YSrc = 4, a.SrcW = 40, a.SrcH = 30, a.DstW = 40, a.DstH = 30;
  a.FrameStep = 1;
  a.Gray = true;
  TConversionOptions b;
  b.GIFFileName = dir + "/b.gif";
  b.SrcW = 320, b.SrcH = 240, b.DstW = 160, b.DstH = 120;
  b.FrameStep = 3;
  b.Loops = 1;
  b.Delay = 40;
  b.Optimize = true;
  b.CountedSizes = {{100, 75}};
  return {{kLosslessClip, 200, 1800, a}, {kWindowClip, 0, 1500, b}};
}

void Start(TConverter& c, const TSetup& s) {
  TConversionOptions o = s.Options;
  o.SelStart = c.Player.Units(s.StartMs);
  o.SelEnd = c.Player.Units(s.EndMs);
  c.Job.Start(o);
}

// Runs the event loop of this thread until every converter has ended (a minute at most).
void RunUntilEnded(const std::vector<TConverter*>& converters) {
  QEventLoop loop;
  auto check = [&] {
    for (TConverter* c : converters)
      if (!c->Host.Done) return;
    loop.quit();
  };
  for (TConverter* c : converters) c->Host.OnEnded = check;
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  bool pending = false;
  for (TConverter* c : converters) pending = pending || !c->Host.Done;
  if (pending) loop.exec();
  for (TConverter* c : converters) c->Host.OnEnded = nullptr;
}

struct TResult {
  std::vector<std::uint8_t> Bytes;
  std::vector<std::uint64_t> Counted;
};

TResult Alone(const TSetup& s) {
  TConverter c(s.Clip);
  EXPECT_EQ(c.Loaded, "");
  Start(c, s);
  RunUntilEnded({&c});
  EXPECT_TRUE(c.Host.Done && c.Host.Written) << c.Host.Error;
  return {ReadBytes(s.Options.GIFFileName), c.Job.Bytes()};
}

}  // namespace

TEST(ConversionOptions, TwoAtOnceGiveEachOnesBytes) {
  TScratchDir dir("two-at-once");
  const std::vector<TSetup> setups = Setups(dir.Path().string());
  std::vector<TResult> alone;
  for (const TSetup& s : setups) alone.push_back(Alone(s));
  ASSERT_GT(alone[0].Bytes.size(), 1000u);
  ASSERT_GT(alone[1].Bytes.size(), 1000u);
  // The counted size and the written file, as the job measured them.
  ASSERT_EQ(alone[1].Counted.size(), 2u);
  EXPECT_EQ(alone[1].Counted[0], alone[1].Bytes.size());
  EXPECT_LT(alone[1].Counted[1], alone[1].Counted[0]);

  // Interleaved on this thread: the step events of both graphs come through one event loop.
  {
    SCOPED_TRACE("one thread");
    TConverter a(setups[0].Clip), b(setups[1].Clip);
    ASSERT_EQ(a.Loaded, "");
    ASSERT_EQ(b.Loaded, "");
    Start(a, setups[0]);
    Start(b, setups[1]);
    RunUntilEnded({&a, &b});
    ASSERT_TRUE(a.Host.Written && b.Host.Written) << a.Host.Error << b.Host.Error;
    EXPECT_TRUE(ReadBytes(setups[0].Options.GIFFileName) == alone[0].Bytes);
    EXPECT_TRUE(ReadBytes(setups[1].Options.GIFFileName) == alone[1].Bytes);
    EXPECT_EQ(b.Job.Bytes(), alone[1].Counted);
  }

  // Each on a thread of its own with its own event loop, as a background pass runs beside the
  // window.
  {
    SCOPED_TRACE("two threads");
    std::vector<TResult> got(2);
    std::vector<std::string> errors(2);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 2; ++i)
      threads.emplace_back([&, i] {
        TConverter c(setups[i].Clip);
        if (!c.Loaded.empty()) {
          errors[i] = c.Loaded;
          return;
        }
        Start(c, setups[i]);
        RunUntilEnded({&c});
        if (!c.Host.Written) errors[i] = "not written: " + c.Host.Error;
        got[i] = {ReadBytes(setups[i].Options.GIFFileName), c.Job.Bytes()};
      });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(errors[i], "");
      EXPECT_TRUE(got[i].Bytes == alone[i].Bytes) << "conversion " << i;
      EXPECT_EQ(got[i].Counted, alone[i].Counted);
    }
  }
}

// Without a file name nothing is written and the GIF is counted: the count is the size of the
// file the same options write.
TEST(ConversionOptions, CountedIsTheWrittenSize) {
  TScratchDir dir("counted");
  const TSetup s = Setups(dir.Path().string())[1];
  const TResult written = Alone(s);
  TSetup counted = s;
  counted.Options.GIFFileName.clear();
  TConverter c(s.Clip);
  ASSERT_EQ(c.Loaded, "");
  fs::remove(s.Options.GIFFileName);
  Start(c, counted);
  RunUntilEnded({&c});
  ASSERT_TRUE(c.Host.Written) << c.Host.Error;
  EXPECT_EQ(c.Job.Bytes(), written.Counted);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
  // The counted GIF, handed over and written after all, is the file.
  auto gif = c.Job.TakeCurrent();
  ASSERT_NE(gif, nullptr);
  gif->GIFFileName = dir / "later.gif";
  gif->SaveToDisk();
  EXPECT_TRUE(ReadBytes(dir / "later.gif") == written.Bytes);
}

// A counted size whose frames pass the limit is given up while the others go on: theirs stay
// the exact counts, and the given-up one is reported over the limit.
TEST(ConversionOptions, ASizeOverTheLimitIsGivenUp) {
  TScratchDir dir("given-up");
  TSetup s = Setups(dir.Path().string())[1];
  s.Options.GIFFileName.clear();
  // Enough frames that the ones still with the workers are a small part.
  s.Options.FrameStep = 1;
  s.EndMs = 3000;
  std::vector<std::uint64_t> exact;
  {
    TConverter c(s.Clip);
    ASSERT_EQ(c.Loaded, "");
    Start(c, s);
    RunUntilEnded({&c});
    ASSERT_TRUE(c.Host.Written) << c.Host.Error;
    exact = c.Job.Bytes();
    EXPECT_EQ(c.Job.GivenUp(), (std::vector<bool>{false, false}));
  }
  ASSERT_EQ(exact.size(), 2u);
  ASSERT_LT(exact[1] * 3 / 2, exact[0]) << exact[0] << " " << exact[1];
  // A quarter of the way from the smaller to the larger: the smaller fits, the larger's image
  // data alone (without its colour tables and the frames still with the workers) passes it
  // part of the way.
  s.Options.GiveUpOver = exact[1] + (exact[0] - exact[1]) / 4;
  TConverter c(s.Clip);
  ASSERT_EQ(c.Loaded, "");
  Start(c, s);
  RunUntilEnded({&c});
  ASSERT_TRUE(c.Host.Written) << c.Host.Error;
  EXPECT_EQ(c.Job.GivenUp(), (std::vector<bool>{true, false}));
  EXPECT_GT(c.Job.Bytes()[0], s.Options.GiveUpOver);
  // Its bytes so far spread over all the frames: near what it would have had on a clip that
  // looks alike throughout.
  EXPECT_LT(std::abs(double(c.Job.Bytes()[0]) - double(exact[0])), double(exact[0]) / 4);
  EXPECT_EQ(c.Job.Bytes()[1], exact[1]);
  EXPECT_LT(c.Job.Current()->FGIFImg->Images().Count(), c.Job.FramesCaptured());
}

#include "app/size_pass.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "app/conversion_job.h"
#include "app/conversion_player.h"
#include "graphics/counting_stream.h"
#include "video/exception_report.h"

namespace clipsmith {

namespace {

// A figure from the frames so far comes this often at most: each costs a counted save of them.
constexpr auto kApproximateEvery = std::chrono::milliseconds(400);

}  // namespace

TSizePass::TSizePass(QObject* receiver, const TConversionOptions& options,
                     std::function<void(const TSizeReport&)> report)
    : FOptions(options), FReport(std::move(report)), FReceiver(receiver) {
  FThread.reset(QThread::create([this] { Body(); }));
  FThread->start();
}

TSizePass::~TSizePass() {
  Cancel();
  FThread->wait();
}

void TSizePass::Cancel() { FCancelled->store(true); }

bool TSizePass::Finished() const { return FThread->isFinished(); }

void TSizePass::LowerThisThread() {
  // Threads started from here on (the graph's worker, the decoder's, the colour reduction's)
  // inherit both. The batch class never preempts a thread that wakes (the player's), and nice 19
  // leaves the pass a sixtieth of a core that anything else wants. The idle class would leave it
  // a few hundredths of that: on a busy machine the first figure, and the end of a cancelled
  // pass that closing the window waits for, then take many seconds.
  setpriority(PRIO_PROCESS, pid_t(gettid()), 19);
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
}

void TSizePass::Body() {
  LowerThisThread();
  const std::shared_ptr<std::atomic<bool>> cancelled = FCancelled;
  auto send = [&](const TSizeReport& r) {
    if (cancelled->load()) return;
    QMetaObject::invokeMethod(
        FReceiver, [report = FReport, r, cancelled] {
          if (!cancelled->load()) report(r);
        },
        Qt::QueuedConnection);
  };
  auto fail = [&](const std::string& why) {
    TSizeReport r;
    r.Kind = TSizeReport::TKind::Failed;
    r.Error = why;
    send(r);
  };

  TQuietHost host;
  // An error of this thread's video components ends the pass with it as the reason, instead of
  // opening the window's error dialog from here.
  SetThreadExceptionReporter([&host](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      host.Fail(ex.what());
    } catch (...) {
      host.Fail("unknown error");
    }
  });
  struct TRestore {
    ~TRestore() { SetThreadExceptionReporter(nullptr); }
  } restore;
  // Made before the player, so that an error while the player goes still finds it.
  QEventLoop loop;
  host.OnEnded = [&] { loop.quit(); };
  TConversionPlayer player;
  TConversionJob job(host, player.Parts());
  auto guarded = [&](auto&& handler) {
    try {
      handler();
    } catch (const std::exception& e) {
      host.Fail(e.what());
    } catch (...) {
      host.Fail("unknown error");
    }
  };
  auto stopIfCancelled = [&] {
    if (!cancelled->load()) return false;
    job.Cancel();
    loop.quit();
    return true;
  };
  player.Graph.OnGraphStepComplete = [&](TFilterGraph*) {
    if (!stopIfCancelled()) guarded([&] { job.FilterGraph1GraphStepComplete(); });
  };
  player.Graph.OnGraphErrorAbort = [&](TFilterGraph*, HRESULT hr) { guarded([&] { job.FilterGraph1GraphErrorAbort(hr); }); };

  std::string loaded;
  guarded([&] { loaded = player.Load(FOptions.InputFile, job); });
  if (cancelled->load()) return;
  if (!host.Error.empty() || !loaded.empty()) {
    fail(!loaded.empty() ? loaded : host.Error);
    return;
  }

  // Counted, at the options' own size only.
  TConversionOptions o = FOptions;
  o.GIFFileName.clear();
  o.MaxSize = 0;
  o.CountedSizes.clear();
  o.GiveUpOver = 0;

  // About how many frames the range gives at this step, from the stream's average frame time.
  int expected = 0;
  if (const std::int64_t t = player.FrameTime(); t > 0) {
    const double rangeTicks = double(std::max(0, o.SelEnd - o.SelStart)) * player.Bar.TimerInterval() * 10000.0;
    expected = int(rangeTicks / (double(t) * std::max(o.FrameStep, 1)));
  }
  auto last = std::chrono::steady_clock::now() - kApproximateEvery;
  host.OnFrame = [&](int frames) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last < kApproximateEvery || cancelled->load() || !job.Current()) return;
    last = now;
    // The frames so far written out as the GIF they would make, spread over the rest.
    TCountingStream counter;
    job.Current()->SaveToStream(counter);
    TSizeReport r;
    r.Kind = TSizeReport::TKind::Approximate;
    r.Frames = frames;
    r.ExpectedFrames = std::max(expected, frames);
    r.Bytes = std::uint64_t(double(counter.Count()) / frames * r.ExpectedFrames);
    send(r);
    last = std::chrono::steady_clock::now();
  };

  // A cancel reaches a pass that waits for the graph as well.
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] { stopIfCancelled(); });
  poll.start();
  guarded([&] { job.Start(o); });
  if (!host.Done && !cancelled->load()) loop.exec();
  poll.stop();
  if (cancelled->load()) return;
  if (host.Written && host.Error.empty() && !job.Bytes().empty()) {
    TSizeReport r;
    r.Kind = TSizeReport::TKind::Exact;
    r.Bytes = job.Bytes()[0];
    r.Frames = r.ExpectedFrames = job.FramesCaptured();
    send(r);
  } else {
    fail(host.Error.empty() ? std::string("the size could not be worked out") : host.Error);
  }
}

}  // namespace clipsmith

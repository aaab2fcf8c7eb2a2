// The window's player while the size figure's background pass runs: frames the renderer drew and
// dropped in real-time playback, how late the user-interface thread's 10 ms timer came, and how
// long a cancelled pass took to end (what closing the window waits for): with no pass, with the
// pass as the window runs it, and with the same counted conversion at normal priority, in the
// idle scheduling class and at nice 19 in the batch class. Run by bench/playback_beside_pass.sh.
//
//   playback_beside_pass CLIP SECONDS
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "app/conversion_player.h"
#include "app/main_window.h"
#include "app/size_pass.h"
#include "video/media_graph.h"

using namespace clipsmith;

namespace {

struct TResult {
  int Drawn = 0, Dropped = 0;
  double TickP99Ms = 0, TickMaxMs = 0;
  double StopMs = 0;
  int Passes = 0;
};

// Counted conversions of the whole clip, one after the other on this thread, until stopped.
void ConvertUntil(const std::string& clip, const std::atomic<bool>& stop, std::atomic<int>& done, int policy) {
  if (policy != SCHED_OTHER) {
    setpriority(PRIO_PROCESS, pid_t(gettid()), 19);
    sched_param param{};
    pthread_setschedparam(pthread_self(), policy, &param);
  }
  while (!stop) {
    TConversionPlayer player;
    TQuietHost host;
    TConversionJob job(host, player.Parts());
    QEventLoop loop;
    host.OnEnded = [&] { loop.quit(); };
    player.Graph.OnGraphStepComplete = [&](TFilterGraph*) {
      if (stop) {
        job.Cancel();
        return;
      }
      try {
        job.FilterGraph1GraphStepComplete();
      } catch (...) {
        host.Fail("error");
      }
    };
    if (!player.Load(clip, job).empty()) return;
    TConversionOptions o;
    o.SrcW = o.DstW = int(player.Width);
    o.SrcH = o.DstH = int(player.Height);
    o.SelEnd = player.Units(player.Graph.Duration());
    job.Start(o);
    if (!host.Done) loop.exec();
    if (host.Written) ++done;
  }
}

TResult Play(TFormMain& form, const std::string& clip, int seconds, int mode) {
  TResult r;
  form.LoadVideoFile(clip);
  std::atomic<bool> stop{false};
  std::atomic<int> done{0};
  std::thread converter;
  std::unique_ptr<TSizePass> pass;
  // As the window does: a pass that has reported is let go and joined only once it has ended.
  std::vector<std::unique_ptr<TSizePass>> ending;
  QObject receiver;
  std::function<void()> startPass = [&] {
    TConversionOptions o;
    o.InputFile = clip;
    o.SrcW = o.DstW = int(form.SourceVideoWidth);
    o.SrcH = o.DstH = int(form.SourceVideoHeight);
    o.SelEnd = int(form.FilterGraph1.Duration() / 10);
    std::erase_if(ending, [](const std::unique_ptr<TSizePass>& p) { return p->Finished(); });
    if (pass) ending.push_back(std::move(pass));
    pass = std::make_unique<TSizePass>(&receiver, o, [&](const TSizeReport& rep) {
      if (rep.Kind == TSizeReport::TKind::Approximate) return;
      ++r.Passes;
      QTimer::singleShot(0, &receiver, [&] { startPass(); });
    });
  };
  if (mode == 1) startPass();
  if (mode >= 2) {
    const int policy = mode == 2 ? SCHED_OTHER : mode == 3 ? SCHED_IDLE : SCHED_BATCH;
    converter = std::thread([&, policy] { ConvertUntil(clip, stop, done, policy); });
  }

  form.BtnPlayerPlayClick();
  // The graph loops at the end of the stream; the renderer's counts run on.
  std::vector<double> late;
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  QTimer tick;
  tick.setInterval(10);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (last) late.push_back(std::max(0.0, (now - last) / 1e6 - 10));
    last = now;
  });
  tick.start();
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  tick.stop();
  if (auto q = form.VideoWindow1->QueryInterface<IQualProp>()) {
    q->get_FramesDrawn(&r.Drawn);
    q->get_FramesDroppedInRenderer(&r.Dropped);
  }
  form.BtnPlayerPauseClick();
  QElapsedTimer stopping;
  stopping.start();
  stop = true;
  pass.reset();
  ending.clear();
  if (converter.joinable()) converter.join();
  r.StopMs = stopping.nsecsElapsed() / 1e6;
  if (mode >= 2) r.Passes = done;
  std::sort(late.begin(), late.end());
  if (!late.empty()) {
    r.TickP99Ms = late[late.size() * 99 / 100];
    r.TickMaxMs = late.back();
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: playback_beside_pass CLIP SECONDS\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qargc = 1;
  QApplication app(qargc, argv);
  const std::string clip = argv[1];
  const int seconds = std::stoi(argv[2]);
  TFormMain form;
  form.show();
  const char* names[] = {"no pass", "size pass", "conversion, normal priority", "conversion, idle class",
                         "conversion, batch class nice 19"};
  std::printf("%-32s %6s %8s %12s %12s %8s %7s\n", "beside the player", "drawn", "dropped", "tick p99 ms",
              "tick max ms", "stop ms", "passes");
  for (int mode : {0, 1, 2, 3, 4}) {
    const TResult r = Play(form, clip, seconds, mode);
    std::printf("%-32s %6d %8d %12.1f %12.1f %8.0f %7d\n", names[mode], r.Drawn, r.Dropped, r.TickP99Ms, r.TickMaxMs,
                r.StopMs, r.Passes);
  }
  return 0;
}

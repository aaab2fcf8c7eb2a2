// clipsmith-cli: the window's conversion, run from the command line. The same job over the same
// video components, under a bare QCoreApplication: no widgets, no platform plugin, no display.
// The options come from the command line, the messages go to the terminal.
#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "app/conversion_job.h"
#include "app/conversion_player.h"
#include "app/version.h"
#include "cli/cli_options.h"
#include "app/size_search.h"
#include "gifbuild/html_preview.h"
#include "graphics/stage_times.h"
#include "graphics/stream.h"
#include "settings/settings.h"
#include "video/exception_report.h"
#include "video/filter_graph.h"
#include "video/time_text.h"

using namespace clipsmith;

namespace {

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

struct TRun {
  std::string Error;  // the first failure, as the user reads it
  bool Done = false;
  bool Written = false;
};

void Fail(TRun& run, const std::string& message) {
  if (run.Error.empty()) run.Error = message;
  run.Done = true;
  QCoreApplication::quit();
}

std::string DescribeException(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown error";
  }
}

// The job's host: answers from the command line, messages end the run.
class TCliHost final : public IConversionHost {
 public:
  TCliHost(const TCliOptions& opt, TRun& run, TSeekBarModel& bar) : Opt(opt), Run(run), Bar(bar) {}

  TSettings& Settings() override { return FSettings; }
  void ShowErrorBox(const std::string& text, const std::string&) override { Fail(Run, text); }
  void ShowWarningBox(const std::string& text, const std::string&) override { Fail(Run, text); }
  void ShowRangeError() override { Fail(Run, "the end mark must come after the start mark"); }
  std::optional<std::string> AskSaveFileName(const std::string&, const std::string&) override { return Opt.Output; }
  bool AskPreview() override { return Opt.Preview; }
  void ShowProgress(int, int) override {}
  void SetProgress(int) override {}
  void HideProgress() override {}
  void SetBusy(bool) override {}
  void ConfigureBuilder(TSkGIF& gif) override {
    if (Opt.NoOpen) gif.Opener.Attempts.clear();
  }
  void FrameCaptured(int frames) override {
    if (!Progress) return;
    TProgress p;
    p.ElapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
    p.PositionMs = std::int64_t(Bar.Position()) * Bar.TimerInterval();
    p.StartMs = std::int64_t(Bar.SelStart()) * Bar.TimerInterval();
    p.EndMs = std::int64_t(Bar.SelEnd()) * Bar.TimerInterval();
    p.DurationMs = DurationMs;
    p.Frames = frames;
    p.Pass = Pass;
    // Redrawn in place: back to the start of the line, the rest of the old line erased.
    std::fprintf(stderr, "\r%s\x1b[K", ProgressLine(p).c_str());
    std::fflush(stderr);
  }
  void JobEnded(bool written) override {
    Run.Written = written;
    Run.Done = true;
    QCoreApplication::quit();
  }

  bool Progress = false;
  int Pass = 0;
  std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
  std::uint32_t DurationMs = 0;

 private:
  const TCliOptions& Opt;
  TRun& Run;
  TSeekBarModel& Bar;
  // In memory only: the command line touches no settings file.
  TSettings FSettings{std::string()};
};

// What the command line asks for, as the options a conversion reads; the marks and the linked
// size are worked out by the caller.
TConversionOptions OptionsOf(const TCliOptions& opt, unsigned width, unsigned height) {
  TConversionOptions o;
  o.InputFile = opt.Input;
  if (opt.Crop) {
    o.XSrc = opt.CropX;
    o.YSrc = opt.CropY;
    o.SrcW = opt.CropW;
    o.SrcH = opt.CropH;
  } else {
    o.SrcW = int(width);
    o.SrcH = int(height);
  }
  o.DstW = o.SrcW;
  o.DstH = o.SrcH;
  o.FrameStep = opt.Step;
  o.Loops = opt.Loop;
  o.Delay = std::uint32_t(opt.Delay);
  o.Gray = opt.Gray;
  o.Optimize = opt.Optimize;
  o.Quality = opt.Quality;
  return o;
}

std::string Size(TGIFSize s) { return std::to_string(s.Width) + " x " + std::to_string(s.Height); }

}  // namespace

int main(int argc, char** argv) {
  // Ctrl-C, SIGTERM or SIGHUP while the GIF is written leave no hidden temporary file behind.
  RemoveTemporaryFileOnSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  TCliOptions opt;
  if (std::string err = ParseCommandLine(args, opt); !err.empty()) {
    std::fprintf(stderr, "clipsmith-cli: %s\nTry 'clipsmith-cli --help'.\n", err.c_str());
    return kExitUsage;
  }
  if (opt.Help) {
    std::fputs(UsageText().c_str(), stdout);
    return kExitOk;
  }
  if (opt.Version) {
    std::puts("clipsmith-cli " CLIPSMITH_VERSION);
    return kExitOk;
  }
  // Qt's own notices are not the user's business here; only its critical messages are.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
  });
  int qargc = 1;
  QCoreApplication app(qargc, argv);

  TRun run;
  TConversionPlayer player;
  TCliHost host(opt, run, player.Bar);
  TConversionJob job(host, player.Parts());
  // Errors that escape a handler (a codec error while adding a frame or writing) end the run.
  auto guarded = [&](auto&& handler) {
    try {
      handler();
    } catch (...) {
      Fail(run, DescribeException(std::current_exception()));
    }
  };
  SetExceptionReporter([&](std::exception_ptr e) { Fail(run, DescribeException(e)); });
  player.Graph.OnGraphStepComplete = [&](TFilterGraph*) { guarded([&] { job.FilterGraph1GraphStepComplete(); }); };
  player.Graph.OnGraphErrorAbort = [&](TFilterGraph*, HRESULT hr) { guarded([&] { job.FilterGraph1GraphErrorAbort(hr); }); };

  host.Progress = !opt.Quiet && !opt.Info && isatty(STDERR_FILENO);

  // A name that leads nowhere, or to something that is no file, is no format problem: say what
  // is wrong with it. A FIFO would block the reader until someone writes to it, and a device
  // never ends.
  if (std::string why = NotAVideoFileReason(opt.Input); !why.empty()) {
    std::fprintf(stderr, "clipsmith-cli: %s: %s\n", opt.Input.c_str(), why.c_str());
    return kExitFailed;
  }
  {
    std::filesystem::path p(opt.Input);
    TSettings& settings = host.Settings();
    settings.OpenAVIPath = p.parent_path().string();
    settings.AVIFileName = p.filename().string();
  }
  if (std::string err = player.Load(opt.Input, job); !err.empty()) {
    std::fprintf(stderr, "clipsmith-cli: %s: %s\n", opt.Input.c_str(), err.c_str());
    return kExitFailed;
  }
  const std::uint32_t durationMs = player.Graph.Duration();
  host.DurationMs = durationMs;

  if (opt.Info) {
    std::printf("Frame: %u x %u\n", player.Width, player.Height);
    std::printf("Duration: %s\n", TimeToText(durationMs, true).c_str());
    if (std::int64_t t = player.FrameTime(); t > 0)
      std::printf("Frame rate: %.3f fps\n", 1e7 / double(t));
    else
      std::printf("Frame rate: unknown\n");
    return kExitOk;
  }

  if (std::string err = CheckCropInFrame(opt, int(player.Width), int(player.Height)); !err.empty()) {
    std::fprintf(stderr, "clipsmith-cli: %s\n", err.c_str());
    return kExitUsage;
  }

  // The marks, in seek-bar units as the mark buttons set them: milliseconds div the interval.
  const std::uint32_t unit = player.Bar.TimerInterval();
  const std::int64_t endMs = std::min<std::int64_t>(opt.EndMs.value_or(durationMs), durationMs);
  const int selStart = int(opt.StartMs / unit), selEnd = int(endMs / unit);
  if (selEnd <= selStart) {
    if (opt.EndMs && *opt.EndMs < durationMs)  // both marks inside the video, in the same unit
      std::fprintf(stderr, "clipsmith-cli: the end mark %s does not come after the start mark %s in steps of %u ms\n",
                   TimeToText(std::uint32_t(*opt.EndMs), true).c_str(),
                   TimeToText(std::uint32_t(opt.StartMs), true).c_str(), unsigned(unit));
    else
      std::fprintf(stderr, "clipsmith-cli: the start mark %s is not before the end of the video (%s)\n",
                   TimeToText(std::uint32_t(opt.StartMs), true).c_str(), TimeToText(durationMs, true).c_str());
    return kExitUsage;
  }

  TConversionOptions options = OptionsOf(opt, player.Width, player.Height);
  options.SelStart = selStart;
  options.SelEnd = selEnd;
  if (opt.Resize) {
    // A missing side follows the proportions of the crop, else of the source.
    const int refW = options.SrcW, refH = options.SrcH;
    std::optional<int> w = opt.SizeW, h = opt.SizeH;
    if (!h) h = ProportionalSize(*w, refW, refH);
    if (!w) w = ProportionalSize(*h, refH, refW);
    if (!w || !h || *w < 1 || *h < 1 || *w > 65535 || *h > 65535) {
      std::fprintf(stderr, "clipsmith-cli: the linked size of --size is out of range\n");
      return kExitUsage;
    }
    options.DstW = *w;
    options.DstH = *h;
  }

  // A range in which this step takes no frame is refused before anything starts, as the window
  // refuses it.
  if (RangeGivesNoFrame(options.FrameStep, std::int64_t(selEnd - selStart) * unit, player.FrameTime())) {
    std::fprintf(stderr, "clipsmith-cli: %s\n", NoFrameInRangeText(options.FrameStep).c_str());
    return kExitFailed;
  }

  // The output name as the save dialog's rule leaves it; a GIF is a video too, so writing over
  // the file being read would destroy it.
  std::string output;
  if (!opt.Estimate) {
    output = WithGifExtension(opt.Output);
    host.Settings().GIFFileName = output;
    if (IsSameFile(output, opt.Input)) {
      std::fprintf(stderr, "clipsmith-cli: The output file \"%s\" is the input file itself.\n", output.c_str());
      return kExitFailed;
    }
  }

  // The marks as the mark buttons leave them, for the progress line.
  player.Bar.SetSelStart(selStart);
  player.Bar.SetSelEnd(selEnd);
  const auto converting = std::chrono::steady_clock::now();
  int framesConverted = 0;
  // One conversion of the whole marked stretch; false when it failed (run.Error says why).
  auto convert = [&](const TConversionOptions& o) {
    run = TRun{};
    host.Started = std::chrono::steady_clock::now();
    guarded([&] { job.Start(o); });
    if (!run.Done) app.exec();
    if (host.Progress) std::fputs("\r\x1b[K", stderr);
    framesConverted += job.FramesCaptured();
    return run.Error.empty() && run.Written;
  };
  auto failed = [&] {
    std::fprintf(stderr, "clipsmith-cli: %s\n", run.Error.empty() ? "the conversion did not finish" : run.Error.c_str());
    return kExitFailed;
  };

  TGIFSize size{options.DstW, options.DstH};
  std::uint64_t bytes = 0;
  int frames = 0;
  if (opt.MaxSize) {
    // Every pass converts the clip once into several sizes, counted; the GIF that fits best is
    // kept as it was made and written at the end: the same bytes a conversion at its size gives.
    TSizeSearch search(size, *opt.MaxSize);
    std::unique_ptr<TSkGIF> best;
    std::uint64_t fullBytes = 0;
    for (std::vector<TGIFSize> pass = search.NextPass(); !pass.empty(); pass = search.NextPass()) {
      TConversionOptions o = options;
      o.GIFFileName.clear();
      o.DstW = pass[0].Width;
      o.DstH = pass[0].Height;
      o.CountedSizes.assign(pass.begin() + 1, pass.end());
      // A size whose frames alone pass the limit is no candidate: its work stops there.
      o.GiveUpOver = *opt.MaxSize;
      host.Pass = search.Passes();
      if (!convert(o)) return failed();
      frames = job.FramesCaptured();
      const auto before = search.Best();
      for (std::size_t i = 0; i < pass.size(); ++i) {
        if (!opt.Quiet)
          std::fprintf(stderr, "clipsmith-cli: pass %d: %s: %s%llu bytes\n", search.Passes(), Size(pass[i]).c_str(),
                       job.GivenUp().at(i) ? "given up over the limit, about " : "",
                       static_cast<unsigned long long>(job.Bytes()[i]));
        search.Measured(pass[i], job.Bytes().at(i));
        if (pass[i] == size) fullBytes = job.GivenUp().at(i) ? 0 : job.Bytes()[i];
      }
      const auto now = search.Best();
      if (now && (!before || now->Size != before->Size))
        for (std::size_t i = 0; i < pass.size(); ++i)
          if (pass[i] == now->Size) best = i == 0 ? job.TakeCurrent() : job.TakeCounted(i - 1);
      // The other sizes of the pass are done with (their workers and stored frames go).
      job.TakeCurrent();
    }
    const auto chosen = search.Best();
    if (search.NothingFits() || !chosen) {
      std::fprintf(stderr,
                   "clipsmith-cli: no GIF of these options fits in %llu bytes: even %s (%d pixels on the shorter "
                   "side) has more; nothing written\n",
                   static_cast<unsigned long long>(*opt.MaxSize), Size(search.Smallest()).c_str(),
                   std::min(search.Smallest().Width, search.Smallest().Height));
      return kExitFailed;
    }
    size = chosen->Size;
    bytes = chosen->Bytes;
    if (size == TGIFSize{options.DstW, options.DstH})
      std::fprintf(stderr, "clipsmith-cli: %s fits in %llu bytes as it is (%llu bytes)\n", Size(size).c_str(),
                   static_cast<unsigned long long>(*opt.MaxSize), static_cast<unsigned long long>(bytes));
    else
      std::fprintf(stderr, "clipsmith-cli: %s chosen to fit in %llu bytes (%llu bytes, %.1f %% of it; %s has %s)\n",
                   Size(size).c_str(), static_cast<unsigned long long>(*opt.MaxSize),
                   static_cast<unsigned long long>(bytes), 100.0 * double(bytes) / double(*opt.MaxSize),
                   Size({options.DstW, options.DstH}).c_str(),
                   fullBytes ? (std::to_string(fullBytes) + " bytes").c_str() : "more");
    if (!opt.Estimate) {
      try {
        best->GIFFileName = output;
        best->SaveToDisk();
        if (opt.Preview) best->MakeGIFPreview();
      } catch (...) {
        run.Error = DescribeException(std::current_exception());
        return failed();
      }
    }
  } else {
    TConversionOptions o = options;
    o.GIFFileName = output;
    if (!convert(o)) return failed();
    bytes = job.Bytes().at(0);
    frames = job.FramesCaptured();
  }
  // Measuring runs (CLIPSMITH_STAGE_TIMES=file) get the cost of each stage per frame.
  WriteStageTimes(framesConverted,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - converting).count());

  if (opt.Estimate) {
    std::printf("%llu\n", static_cast<unsigned long long>(bytes));
    return kExitOk;
  }
  std::printf("%s: %d frames, %d x %d, %llu bytes\n", output.c_str(), frames, size.Width, size.Height,
              static_cast<unsigned long long>(bytes));
  if (opt.Preview) std::printf("Preview: %s\n", PreviewPagePath().c_str());
  return kExitOk;
}

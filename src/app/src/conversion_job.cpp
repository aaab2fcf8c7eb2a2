#include "app/conversion_job.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "graphics/bmp_image.h"
#include "graphics/stage_times.h"
#include "graphics/counting_stream.h"
#include "graphics/stream.h"
#include "settings/settings.h"
#include "video/filter_graph.h"
#include "video/frame_image_source.h"
#include "video/sample_grabber.h"
#include "video/seek_bar_model.h"
#include "video/time_text.h"

namespace clipsmith {

namespace {

// What a job made for Start alone reads at every step: the step its options hold.
class TOptionsStep final : public IConversionValues {
 public:
  explicit TOptionsStep(const TConversionOptions& options) : Options(options) {}
  int FrameStep() override { return Options.FrameStep; }
  bool Crop() override { return false; }
  int CropLeft() override { return 0; }
  int CropTop() override { return 0; }
  int CropWidth() override { return 0; }
  int CropHeight() override { return 0; }
  bool Resize() override { return false; }
  int ResizeWidth() override { return 0; }
  int ResizeHeight() override { return 0; }
  int Loops() override { return Options.Loops; }
  int Delay() override { return int(Options.Delay); }
  unsigned SourceWidth() override { return unsigned(Options.SrcW); }
  unsigned SourceHeight() override { return unsigned(Options.SrcH); }

 private:
  const TConversionOptions& Options;
};

}  // namespace

TConversionJob::TConversionJob(IConversionHost& host, TConversionParts parts)
    : FOwnValues(std::make_unique<TOptionsStep>(FOptions)), Host(host), Values(*FOwnValues), Parts(parts) {}

void TConversionJob::BtnMakeGIFClick() {
  // A second press while a job runs would start another chain on the same graph.
  if (IsConverting) return;
  TSettings& settings = Host.Settings();
  settings.ClearGIFTempParameter();

  const TGraphState state = Parts.Graph->State();
  if (state == TGraphState::gsUninitialized || state == TGraphState::gsStopped) {
    Host.ShowWarningBox("Please click \"OPEN\" button to open a video file at first!", "Warning");
    return;
  }
  TSeekBarModel& bar = *Parts.SeekBar;
  if (bar.SelEnd() == 0 || bar.SelEnd() <= bar.SelStart()) {
    Host.ShowRangeError();
    return;
  }

  std::string initialName;
  if (!settings.AVIFileName.empty())
    initialName = std::filesystem::path(settings.AVIFileName).replace_extension(".gif").string();
  std::optional<std::string> chosen = Host.AskSaveFileName(settings.SaveGIFPath, initialName);
  if (!chosen) return;
  settings.SaveGIFPath = std::filesystem::path(*chosen).parent_path().string();
  settings.GIFFileName = WithGifExtension(*chosen);
  // A GIF is a video too: writing over the file being read would destroy it.
  const std::string input = (std::filesystem::path(settings.OpenAVIPath) / settings.AVIFileName).string();
  if (!settings.AVIFileName.empty() && IsSameFile(settings.GIFFileName, input)) {
    Host.ShowErrorBox("The output file \"" + settings.GIFFileName + "\" is the input file itself.", "Error");
    return;
  }

  // Everything the conversion depends on is taken here, once; a field that holds no integer
  // stops the start.
  TConversionOptions o;
  const std::string why = OptionsNow(o);
  o.InputFile = settings.AVIFileName.empty() ? std::string() : input;
  o.GIFFileName = settings.GIFFileName;
  // The settings keep their record of the job's rectangles, as before.
  settings.XSrc = o.XSrc;
  settings.YSrc = o.YSrc;
  settings.SrcW = o.SrcW;
  settings.SrcH = o.SrcH;
  settings.DstW = o.DstW;
  settings.DstH = o.DstH;
  // Nothing is written for a value the GIF cannot hold or a range without a frame.
  if (!why.empty()) {
    Host.ShowWarningBox(why, "Warning");
    return;
  }
  Start(o);
}

std::string TConversionJob::OptionsNow(TConversionOptions& o) {
  TSeekBarModel& bar = *Parts.SeekBar;
  o.SelStart = bar.SelStart();
  o.SelEnd = bar.SelEnd();
  const bool crop = Values.Crop();
  if (crop) {
    o.XSrc = Values.CropLeft();
    o.YSrc = Values.CropTop();
    o.SrcW = Values.CropWidth();
    o.SrcH = Values.CropHeight();
  } else {
    o.SrcW = int(Values.SourceWidth());
    o.SrcH = int(Values.SourceHeight());
  }
  const bool resize = Values.Resize();
  if (resize) {
    o.DstW = Values.ResizeWidth();
    o.DstH = Values.ResizeHeight();
  } else if (crop) {
    o.DstW = Values.CropWidth();
    o.DstH = Values.CropHeight();
  } else {
    o.DstW = int(Values.SourceWidth());
    o.DstH = int(Values.SourceHeight());
  }
  o.FrameStep = Values.FrameStep();
  o.Loops = Values.Loops();
  const int delay = Values.Delay();  // as typed: a negative one is refused as it is
  o.Delay = std::uint32_t(delay);
  o.Gray = Values.Gray();
  o.Optimize = Values.Optimize();
  const std::optional<int> quality = Values.Quality();
  o.Quality = quality.value_or(0);
  o.MaxSize = Values.MaxSize();
  return CheckValues(o, crop, resize, delay, quality);
}

std::unique_ptr<TSkGIF> TConversionJob::MakeBuilder(TGIFSize size) {
  auto gif = std::make_unique<TSkGIF>();
  gif->Loops = FOptions.Loops;
  gif->Transparent = false;
  gif->TransColor = 0;
  gif->Delay = FOptions.Delay;
  gif->GIFFileName = FOptions.GIFFileName;
  gif->GIFWidth = size.Width;
  gif->GIFHeight = size.Height;
  gif->SetGrayScale(FOptions.Gray);
  gif->Optimize = FOptions.Optimize;
  gif->Quality = FOptions.Quality;
  // The reduction of captured frames runs on the other cores while the graph steps on.
  gif->ReduceAhead = true;
  Host.ConfigureBuilder(*gif);
  return gif;
}

void TConversionJob::Start(const TConversionOptions& options) {
  if (IsConverting) return;
  FSearch.reset();
  FBest.reset();
  FFitted.reset();
  IsConverting = true;
  Host.JobStarted();
  if (options.MaxSize > 0) {
    FTarget = options;
    FSearch = std::make_unique<TSizeSearch>(TGIFSize{options.DstW, options.DstH}, options.MaxSize);
    FPassSizes = FSearch->NextPass();
    Run(PassOptions(FPassSizes));
    return;
  }
  Run(options);
}

TConversionOptions TConversionJob::PassOptions(const std::vector<TGIFSize>& sizes) const {
  // Counted, not written: the GIF that fits is written once the search is over.
  TConversionOptions o = FTarget;
  o.GIFFileName.clear();
  o.DstW = sizes.at(0).Width;
  o.DstH = sizes.at(0).Height;
  o.CountedSizes.assign(sizes.begin() + 1, sizes.end());
  // A size whose frames alone pass the limit is no candidate: its work stops there.
  o.GiveUpOver = FTarget.MaxSize;
  return o;
}

void TConversionJob::Run(const TConversionOptions& options) {
  FOptions = options;
  Host.ShowProgress(FOptions.SelStart, FOptions.SelEnd);

  FBuilders.push_back(MakeBuilder({FOptions.DstW, FOptions.DstH}));
  FCounted.clear();
  for (const TGIFSize& size : FOptions.CountedSizes) FCounted.push_back(MakeBuilder(size));
  FBytes.assign(1 + FCounted.size(), 0);
  FGivenUp.assign(1 + FCounted.size(), false);
  FGivenUpFrames.assign(1 + FCounted.size(), 0);
  FFrames = 0;

  Host.SetBusy(true);
  StepCounter = 1;
  // Paused as the pause button pauses it.
  if (Parts.Graph->Active()) {
    Parts.Graph->Pause();
    Host.ShowPlayButton();
  }
  SeekToPosition(FOptions.SelStart);
  BtnPlayerNextFrameClick();
}

void TConversionJob::FilterGraph1GraphStepComplete() {
  if (!IsConverting) return;
  TSeekBarModel& bar = *Parts.SeekBar;
  if (bar.Position() >= FOptions.SelEnd || AtEndOfStream()) {
    Finish();
    return;
  }
  const int n = Values.FrameStep();
  if (n > StepCounter) {
    ++StepCounter;
  } else {
    TBitmap grab;
    if (GrabCurrentFrame(grab)) {
      try {
        // The counted sizes first: the GIF's own size may take the grabbed bitmap over.
        for (std::size_t i = 0; i < FCounted.size(); ++i) {
          if (FGivenUp[i + 1]) continue;
          TBitmap sized;
          CropAndScale(grab, sized, FOptions.CountedSizes[i], false);
          Feed(i + 1, *FCounted[i], std::move(sized));
        }
        if (!FGivenUp[0]) {
          TBitmap out;
          CropAndScale(grab, out, {FOptions.DstW, FOptions.DstH}, true);
          Feed(0, *Current(), std::move(out));
        }
      } catch (...) {
        // The error goes on to the error reporting; the window is given back first.
        End(false);
        throw;
      }
      ++FFrames;
      StepCounter = 1;
      Host.FrameCaptured(FFrames);
    }
  }
  Host.SetProgress(bar.Position());
  BtnPlayerNextFrameClick();
}

void TConversionJob::Feed(std::size_t i, TSkGIF& gif, TBitmap&& frame) {
  const bool counted = i > 0 || FOptions.GIFFileName.empty();
  if (counted && FOptions.GiveUpOver > 0 && gif.FGIFImg->Images().Count() > 0) {
    // The frames' encoded image data, with the image descriptor, code size and terminator of
    // each, but without their colour tables and the frames still with the workers: the file
    // can only be larger.
    const std::uint64_t stored =
        gif.FGIFImg->FrameStore()->Size() + 12 * std::uint64_t(gif.FGIFImg->Images().Count());
    if (stored > FOptions.GiveUpOver) {
      // What its frames so far come to, written out, stands for the rest at the end.
      TCountingStream counter;
      gif.SaveToStream(counter);
      FGivenUp[i] = true;
      FBytes[i] = counter.Count();
      FGivenUpFrames[i] = gif.FGIFImg->Images().Count();
      return;
    }
  }
  gif.AddFrame(std::move(frame));
}

void TConversionJob::FilterGraph1GraphErrorAbort(HRESULT hr) {
  // No step completes after a failed one: a running conversion would wait for ever. It ends
  // without writing a GIF that lacks the frames the graph could not give.
  if (IsConverting) {
    Host.HideProgress();
    Reset();
  }
  char code[32];
  std::snprintf(code, sizeof code, " ($%X).", unsigned(hr));
  Host.ShowErrorBox("The video could not be read on: " + DSErrorText(hr) + code, "Error");
}

bool TConversionJob::AtEndOfStream() const {
  // A damaged file ends before the duration its header announced, and so before an end mark
  // set from that duration: the graph then shortens its duration to where the data ended and
  // stands there. Stepping on would capture that last frame again and again.
  auto seeking = Parts.Graph->QueryInterface<IMediaSeeking>();
  REFERENCE_TIME position = 0, duration = 0;
  if (!seeking || FAILED(seeking->GetCurrentPosition(&position)) || FAILED(seeking->GetDuration(&duration))) return false;
  return duration > 0 && position >= duration;
}

void TConversionJob::CropAndScale(TBitmap& grab, TBitmap& out, TGIFSize size, bool mayTake) const {
  TStageTimer timer(TStage::CropAndScale);
  const TConversionOptions& o = FOptions;
  if (mayTake && o.XSrc == 0 && o.YSrc == 0 && o.SrcW == grab.Width() && o.SrcH == grab.Height() &&
      size.Width == o.SrcW && size.Height == o.SrcH && grab.BitsPerPixel() == 32) {
    // The whole frame at its own size: the grabbed bitmap itself, which the reduction reads as
    // it is.
    out = std::move(grab);
    return;
  }
  // Straight into the 24 bits per pixel the reduction reads: no 32-bit frame made and converted.
  out = TBitmap(size.Width, size.Height, TPixelFormat::pf24bit);
  // Pixels of the source rectangle outside the grabbed frame come out black.
  StretchCopy(out, 0, 0, out.Width(), out.Height(), grab, o.XSrc, o.YSrc, o.SrcW, o.SrcH);
}

void TConversionJob::BtnPlayerNextFrameClick() {
  // A job whose next step cannot be made ends here: no step-complete event would ever finish it.
  auto step = Parts.Graph->QueryInterface<IVideoFrameStep>();
  if (!step) {
    End(false);
    Host.ShowErrorBox("Query IVideoFrameStep Interface Failed", "Error");
    return;
  }
  if (const HRESULT hr = step->CanStep(0, nullptr); FAILED(hr)) {
    End(false);
    char code[32];
    std::snprintf(code, sizeof code, " ($%X)", unsigned(hr));
    Host.ShowErrorBox("Step Error: " + DSErrorText(hr) + code, "Error");
    return;
  }
  step->Step(1, nullptr);
  Host.ShowPlayButton();
}

void TConversionJob::SeekToPosition(int position) {
  REFERENCE_TIME current = UnitsToRefTime(position, Parts.SeekBar->TimerInterval());
  REFERENCE_TIME stop = 0;
  if (auto seeking = Parts.Graph->QueryInterface<IMediaSeeking>())
    seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning);
}

bool TConversionJob::GrabCurrentFrame(TBitmap& bitmap) {
  TStageTimer timer(TStage::PixelConversion);
  if (Parts.Grabber && Parts.Grabber->GetBitmap(bitmap)) return true;
  if (!Parts.VideoWindow) return false;
  TMemoryStream stream;
  if (Parts.VideoWindow->VMRGetBitmap(stream)) {
    stream.SetPosition(0);
    return LoadBitmapFromBMP(stream, bitmap);
  }
  return false;
}

void TConversionJob::Finish() {
  if (FFrames == 0) {
    // An empty image is no GIF: the range had no frame at this step (found out only now with a
    // stream whose frame times vary), or no frame could be grabbed.
    End(false);
    Host.ShowErrorBox(NoFrameCapturedText(Values.FrameStep()), "Error");
    return;
  }
  if (FSearch) {
    FinishPass();
    return;
  }
  IsConverting = false;
  Host.HideProgress();
  try {
    if (FOptions.GIFFileName.empty()) {
      // Counted, not written: the very bytes SaveToDisk would write, into a counter.
      if (!FGivenUp[0]) {
        TCountingStream counter;
        Current()->SaveToStream(counter);
        FBytes[0] = counter.Count();
      }
    } else {
      Current()->SaveToDisk();
      std::error_code ec;
      const auto written = std::filesystem::file_size(FOptions.GIFFileName, ec);
      FBytes[0] = ec ? 0 : std::uint64_t(written);
    }
    CountTheOthers();
  } catch (...) {
    // The write error goes on to the error reporting, over a window given back.
    StepCounter = 1;
    Host.SetBusy(false);
    Host.JobEnded(false);
    throw;
  }
  Host.SetBusy(false);
  Host.JobEnded(true);
  if (!FOptions.GIFFileName.empty() && Host.AskPreview()) Current()->MakeGIFPreview();
}

void TConversionJob::CountTheOthers() {
  for (std::size_t i = 0; i < FGivenUp.size(); ++i)
    if (FGivenUp[i] && FGivenUpFrames[i] > 0)
      FBytes[i] = std::max(FOptions.GiveUpOver + 1,
                           std::uint64_t(double(FBytes[i]) / FGivenUpFrames[i] * std::max(FFrames, 1)));
  for (std::size_t i = 0; i < FCounted.size(); ++i) {
    if (FGivenUp[i + 1]) continue;
    TCountingStream counter;
    FCounted[i]->SaveToStream(counter);
    FBytes[i + 1] = counter.Count();
  }
}

void TConversionJob::FinishPass() {
  try {
    if (!FGivenUp[0]) {
      TCountingStream counter;
      Current()->SaveToStream(counter);
      FBytes[0] = counter.Count();
    }
    CountTheOthers();
  } catch (...) {
    End(false);
    throw;
  }
  const auto before = FSearch->Best();
  for (std::size_t i = 0; i < FPassSizes.size(); ++i) FSearch->Measured(FPassSizes[i], FBytes.at(i));
  const auto now = FSearch->Best();
  // The GIF that fits best is kept as it was made: the same bytes a conversion at its size gives.
  if (now && (!before || now->Size != before->Size))
    for (std::size_t i = 0; i < FPassSizes.size(); ++i)
      if (FPassSizes[i] == now->Size) FBest = i == 0 ? std::move(FBuilders.back()) : std::move(FCounted[i - 1]);
  // The other sizes of the pass are done with (their workers and stored frames go).
  FBuilders.pop_back();
  FCounted.clear();

  FPassSizes = FSearch->NextPass();
  if (!FPassSizes.empty()) {
    Run(PassOptions(FPassSizes));
    return;
  }
  if (FSearch->NothingFits() || !now || !FBest) {
    const TGIFSize smallest = FSearch->Smallest();
    const std::uint64_t limit = FTarget.MaxSize;
    End(false);
    Host.ShowErrorBox("No GIF of these options fits in " +
                          (limit % 1000 == 0 ? std::to_string(limit / 1000) + " KB" : std::to_string(limit) + " bytes") +
                          ": even " + std::to_string(smallest.Width) + " x " + std::to_string(smallest.Height) + " (" +
                          std::to_string(std::min(smallest.Width, smallest.Height)) +
                          " pixels on the shorter side) is larger. Nothing was written.",
                      "Error");
    return;
  }
  // The search's choice becomes the job's GIF, written (or counted) as any job's is.
  FFitted = now->Size;
  FOptions = FTarget;
  FBest->GIFFileName = FTarget.GIFFileName;
  FBuilders.push_back(std::move(FBest));
  FCounted.clear();
  FBytes.assign(1, now->Bytes);
  FGivenUp.assign(1, false);
  FGivenUpFrames.assign(1, 0);
  FSearch.reset();
  Finish();
}

std::unique_ptr<TSkGIF> TConversionJob::TakeCurrent() {
  if (IsConverting || FBuilders.empty()) return nullptr;
  std::unique_ptr<TSkGIF> gif = std::move(FBuilders.back());
  FBuilders.pop_back();
  return gif;
}

std::unique_ptr<TSkGIF> TConversionJob::TakeCounted(std::size_t i) {
  if (IsConverting || i >= FCounted.size()) return nullptr;
  return std::move(FCounted[i]);
}

void TConversionJob::End(bool written) {
  if (!IsConverting) return;
  IsConverting = false;
  FSearch.reset();
  FBest.reset();
  StepCounter = 1;
  Host.HideProgress();
  Host.SetBusy(false);
  Host.JobEnded(written);
}

void TConversionJob::Reset() {
  const bool wasConverting = IsConverting;
  IsConverting = false;
  FSearch.reset();
  FBest.reset();
  StepCounter = 1;
  // Also the cursor of anything that set it busy without a job.
  Host.SetBusy(false);
  if (wasConverting) Host.JobEnded(false);
}

void TConversionJob::Cancel() { End(false); }

std::int64_t AverageFrameTime(TSampleGrabber* grabber) {
  if (!grabber) return 0;
  auto g = grabber->SampleGrabber();
  AM_MEDIA_TYPE type;
  if (!g || FAILED(g->GetConnectedMediaType(type)) || type.pbFormat.size() < 48) return 0;
  std::int64_t t;
  std::memcpy(&t, type.pbFormat.data() + 40, sizeof t);  // VIDEOINFOHEADER.AvgTimePerFrame
  return t;
}

std::string TConversionJob::CheckValues(const TConversionOptions& o, bool crop, bool resize, int delay,
                                        std::optional<int> quality) {
  TJobValues v;
  v.Crop = crop;
  v.CropLeft = o.XSrc;
  v.CropTop = o.YSrc;
  v.CropWidth = o.SrcW;
  v.CropHeight = o.SrcH;
  v.Resize = resize;
  v.GIFWidth = o.DstW;
  v.GIFHeight = o.DstH;
  v.SourceWidth = int(Values.SourceWidth());
  v.SourceHeight = int(Values.SourceHeight());
  v.Loops = o.Loops;
  v.Delay = delay;
  v.FrameStep = o.FrameStep;
  v.Quality = quality;
  v.RangeMs = (std::int64_t(o.SelEnd) - o.SelStart) * Parts.SeekBar->TimerInterval();
  v.FrameTime = AverageFrameTime(Parts.Grabber);
  return CheckJobValues(v);
}

}  // namespace clipsmith

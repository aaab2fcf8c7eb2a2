#include "app/conversion_job.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "graphics/bmp_image.h"
#include "graphics/stage_times.h"
#include "graphics/stream.h"
#include "settings/settings.h"
#include "video/filter_graph.h"
#include "video/frame_image_source.h"
#include "video/sample_grabber.h"
#include "video/seek_bar_model.h"
#include "video/time_text.h"

namespace clipsmith {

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

  // Crop and size are frozen here; a field that holds no integer stops the start.
  const bool crop = Values.Crop();
  if (crop) {
    settings.XSrc = Values.CropLeft();
    settings.YSrc = Values.CropTop();
    settings.SrcW = Values.CropWidth();
    settings.SrcH = Values.CropHeight();
  } else {
    settings.XSrc = 0;
    settings.YSrc = 0;
    settings.SrcW = int(Values.SourceWidth());
    settings.SrcH = int(Values.SourceHeight());
  }
  if (Values.Resize()) {
    settings.DstW = Values.ResizeWidth();
    settings.DstH = Values.ResizeHeight();
  } else if (crop) {
    settings.DstW = Values.CropWidth();
    settings.DstH = Values.CropHeight();
  } else {
    settings.DstW = int(Values.SourceWidth());
    settings.DstH = int(Values.SourceHeight());
  }

  if (std::string why = CheckValues(); !why.empty()) {
    Host.ShowWarningBox(why, "Warning");
    return;
  }

  IsConverting = true;
  Host.JobStarted();
  Host.ShowProgress(bar.SelStart(), bar.SelEnd());

  FBuilders.push_back(std::make_unique<TSkGIF>());
  TSkGIF& gif = *FBuilders.back();
  gif.Loops = Values.Loops();
  gif.Transparent = false;
  gif.TransColor = 0;
  gif.Delay = std::uint32_t(Values.Delay());
  gif.GIFFileName = settings.GIFFileName;
  gif.GIFWidth = settings.DstW;
  gif.GIFHeight = settings.DstH;
  // The reduction of captured frames runs on the other cores while the graph steps on.
  gif.ReduceAhead = true;
  Host.ConfigureBuilder(gif);
  FFrames = 0;

  Host.SetBusy(true);
  StepCounter = 1;
  // Paused as the pause button pauses it.
  if (Parts.Graph->Active()) {
    Parts.Graph->Pause();
    Host.ShowPlayButton();
  }
  SeekToPosition(bar.SelStart());
  BtnPlayerNextFrameClick();
}

void TConversionJob::FilterGraph1GraphStepComplete() {
  if (!IsConverting) return;
  TSeekBarModel& bar = *Parts.SeekBar;
  if (bar.Position() >= bar.SelEnd() || AtEndOfStream()) {
    Finish();
    return;
  }
  const int n = Values.FrameStep();
  if (n > StepCounter) {
    ++StepCounter;
  } else {
    TBitmap grab;
    TBitmap out;
    if (GrabCurrentFrame(grab)) {
      try {
        CropAndScale(grab, out);
        Current()->AddFrame(std::move(out));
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

void TConversionJob::CropAndScale(TBitmap& grab, TBitmap& out) const {
  TStageTimer timer(TStage::CropAndScale);
  const TSettings& s = Host.Settings();
  if (s.XSrc == 0 && s.YSrc == 0 && s.SrcW == grab.Width() && s.SrcH == grab.Height() && s.DstW == s.SrcW &&
      s.DstH == s.SrcH && grab.BitsPerPixel() == 32) {
    // The whole frame at its own size: the grabbed bitmap itself, which the reduction reads as
    // it is.
    out = std::move(grab);
    return;
  }
  // Straight into the 24 bits per pixel the reduction reads: no 32-bit frame made and converted.
  out = TBitmap(s.DstW, s.DstH, TPixelFormat::pf24bit);
  // Pixels of the source rectangle outside the grabbed frame come out black.
  StretchCopy(out, 0, 0, out.Width(), out.Height(), grab, s.XSrc, s.YSrc, s.SrcW, s.SrcH);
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
  IsConverting = false;
  Host.HideProgress();
  try {
    Current()->SaveToDisk();
  } catch (...) {
    // The write error goes on to the error reporting, over a window given back.
    StepCounter = 1;
    Host.SetBusy(false);
    Host.JobEnded(false);
    throw;
  }
  Host.SetBusy(false);
  Host.JobEnded(true);
  if (Host.AskPreview()) Current()->MakeGIFPreview();
}

void TConversionJob::End(bool written) {
  if (!IsConverting) return;
  IsConverting = false;
  StepCounter = 1;
  Host.HideProgress();
  Host.SetBusy(false);
  Host.JobEnded(written);
}

void TConversionJob::Reset() {
  const bool wasConverting = IsConverting;
  IsConverting = false;
  StepCounter = 1;
  // Also the cursor of anything that set it busy without a job.
  Host.SetBusy(false);
  if (wasConverting) Host.JobEnded(false);
}

void TConversionJob::Cancel() { End(false); }

namespace {

// The stream's average frame time as the grabber's connected type gives it (100-ns units, 0 when
// unknown).
std::int64_t AverageFrameTime(TSampleGrabber* grabber) {
  if (!grabber) return 0;
  auto g = grabber->SampleGrabber();
  AM_MEDIA_TYPE type;
  if (!g || FAILED(g->GetConnectedMediaType(type)) || type.pbFormat.size() < 48) return 0;
  std::int64_t t;
  std::memcpy(&t, type.pbFormat.data() + 40, sizeof t);  // VIDEOINFOHEADER.AvgTimePerFrame
  return t;
}

}  // namespace

std::string TConversionJob::CheckValues() {
  const TSettings& s = Host.Settings();
  const TSeekBarModel& bar = *Parts.SeekBar;
  TJobValues v;
  v.Crop = Values.Crop();
  v.CropLeft = s.XSrc;
  v.CropTop = s.YSrc;
  v.CropWidth = s.SrcW;
  v.CropHeight = s.SrcH;
  v.Resize = Values.Resize();
  v.GIFWidth = s.DstW;
  v.GIFHeight = s.DstH;
  v.SourceWidth = int(Values.SourceWidth());
  v.SourceHeight = int(Values.SourceHeight());
  v.Loops = Values.Loops();
  v.Delay = Values.Delay();
  v.FrameStep = Values.FrameStep();
  v.RangeMs = (std::int64_t(bar.SelEnd()) - bar.SelStart()) * bar.TimerInterval();
  v.FrameTime = AverageFrameTime(Parts.Grabber);
  return CheckJobValues(v);
}

}  // namespace clipsmith

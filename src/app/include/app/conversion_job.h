// The conversion job: Make GIF starts it, and from then on every step-complete event of the
// graph counts or captures one frame and asks for the next step, until the seek bar reaches the
// end mark and the GIF is written. A chain of events, never a loop.
//
// The job runs on the video components alone; what it asks and reports goes to a host, and the
// option values come from a source that the window implements over its fields and the
// command line over its parsed options. Make GIF takes them once into a TConversionOptions, which
// is all the conversion reads from then on (but for the frame step: see IConversionValues).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/conversion_options.h"
#include "app/conversion_rules.h"
#include "app/size_search.h"
#include "gifbuild/gif_builder.h"
#include "graphics/bitmap.h"
#include "video/media_graph.h"

namespace clipsmith {

class TFilterGraph;
class TSampleGrabber;
class TSeekBarModel;
class TSettings;
class IFrameImageSource;

// What the job asks and tells the one who runs it.
class IConversionHost {
 public:
  virtual ~IConversionHost() = default;
  // The settings object: the file names, and a record of the crop and size Make GIF took.
  virtual TSettings& Settings() = 0;
  virtual void ShowErrorBox(const std::string& text, const std::string& caption) = 0;
  virtual void ShowWarningBox(const std::string& text, const std::string& caption) = 0;
  // No range marked, or the end not after the start.
  virtual void ShowRangeError() = 0;
  // The output file: the chosen path, or none when cancelled.
  virtual std::optional<std::string> AskSaveFileName(const std::string& initialDir, const std::string& initialName) = 0;
  // The completion question: true to make and open the preview page.
  virtual bool AskPreview() = 0;
  // Progress in seek-bar units: shown with its range, moved, hidden.
  virtual void ShowProgress(int min, int max) = 0;
  virtual void SetProgress(int position) = 0;
  virtual void HideProgress() = 0;
  virtual void SetBusy(bool busy) = 0;
  // The graph is paused after a step or a pause: the player shows its play button.
  virtual void ShowPlayButton() {}
  // A new builder before its first frame.
  virtual void ConfigureBuilder(TSkGIF&) {}
  // A frame was added to the GIF (frames so far).
  virtual void FrameCaptured(int) {}
  // A job has started: from now until JobEnded the job owns the player.
  virtual void JobStarted() {}
  // The job has ended: written, or counted when it had no file to write (true), or without a
  // file (false): cancelled, reset, refused at its end or failed. Every job that started ends
  // exactly once, before any message about why.
  virtual void JobEnded(bool) {}
};

// The option values, read when the job needs them: the frame step at every step-complete
// event, everything else once at Make GIF. A reading may raise EConvertError (a field that
// holds no integer).
class IConversionValues {
 public:
  virtual ~IConversionValues() = default;
  virtual int FrameStep() = 0;
  virtual bool Crop() = 0;
  virtual int CropLeft() = 0;
  virtual int CropTop() = 0;
  virtual int CropWidth() = 0;
  virtual int CropHeight() = 0;
  virtual bool Resize() = 0;
  virtual int ResizeWidth() = 0;
  virtual int ResizeHeight() = 0;
  virtual int Loops() = 0;
  virtual int Delay() = 0;
  virtual bool Gray() { return false; }
  virtual bool Optimize() { return false; }
  // None for the usual reduction, else the Quality field's number (refused outside 1..100).
  virtual std::optional<int> Quality() { return std::nullopt; }
  // The loaded video's frame size.
  virtual unsigned SourceWidth() = 0;
  virtual unsigned SourceHeight() = 0;
  // The most bytes the GIF may have (0: no limit).
  virtual std::uint64_t MaxSize() { return 0; }
};

// The components the job drives. The video window, when there is one, is where a frame comes
// from when the grabber has none.
struct TConversionParts {
  TFilterGraph* Graph = nullptr;
  TSampleGrabber* Grabber = nullptr;
  TSeekBarModel* SeekBar = nullptr;
  IFrameImageSource* VideoWindow = nullptr;
};

// The stream's average frame time as the grabber's connected type gives it (100-ns units, 0 when
// unknown or without a grabber).
std::int64_t AverageFrameTime(TSampleGrabber* grabber);

class TConversionJob {
  // Declared first so that Values may refer to it: the values of a job made without any.
  std::unique_ptr<IConversionValues> FOwnValues;

 public:
  TConversionJob(IConversionHost& host, IConversionValues& values, TConversionParts parts = {})
      : Host(host), Values(values), Parts(parts) {}
  // A job that only ever runs Start: its frame step is the options' own.
  explicit TConversionJob(IConversionHost& host, TConversionParts parts = {});

  void BtnMakeGIFClick();
  // The options Make GIF would take now from the values and the marks, without the file names,
  // and the checks' answer: "" or why they cannot be used. Nothing is asked and the settings are
  // not touched. A field that holds no integer raises EConvertError.
  std::string OptionsNow(TConversionOptions& o);
  // Runs a conversion with these options on the parts' graph, which has the video loaded: the
  // part of Make GIF after its questions. Nothing is asked and the settings are not touched.
  // Without a file name the GIF (and every counted size) is only counted: see Bytes. With a
  // MaxSize the job converts the range in a few passes, each counting several sizes, and writes
  // the largest GIF measured to fit; when none fits it ends with an error and writes nothing.
  void Start(const TConversionOptions& options);
  void FilterGraph1GraphStepComplete();
  // The graph could not carry out a step, a seek or playback (EC_ERRORABORT with its code).
  void FilterGraph1GraphErrorAbort(HRESULT hr);
  void BtnPlayerNextFrameClick();
  void SeekToPosition(int position);
  bool GrabCurrentFrame(TBitmap& bitmap);
  // The player was reset: a running job ends without writing its GIF.
  void Reset();
  // The user cancelled: a running job ends without writing its GIF; the video, the marks and the
  // options stay.
  void Cancel();

  bool IsConverting = false;
  int StepCounter = 1;
  // Every builder made by a job lives until the job goes; Current is the newest.
  TSkGIF* Current() const { return FBuilders.empty() ? nullptr : FBuilders.back().get(); }
  int FramesCaptured() const { return FFrames; }
  // The options of the newest job.
  const TConversionOptions& Options() const { return FOptions; }
  // The newest job's GIF at CountedSizes[i], while no other job has started.
  TSkGIF* Counted(std::size_t i) const { return i < FCounted.size() ? FCounted[i].get() : nullptr; }
  // The newest job's GIF, or its GIF at CountedSizes[i], handed over once the job has ended (to
  // be written after all, for instance); null when there is none.
  std::unique_ptr<TSkGIF> TakeCurrent();
  std::unique_ptr<TSkGIF> TakeCounted(std::size_t i);
  // Once a job has ended: the size in bytes of its GIF, then of its GIF at each counted size.
  // A GIF given up (GiveUpOver) has the bytes its frames had then, spread over all the frames
  // of the job: a guess, and more than GiveUpOver.
  const std::vector<std::uint64_t>& Bytes() const { return FBytes; }
  const std::vector<bool>& GivenUp() const { return FGivenUp; }
  // The size a job with a MaxSize wrote (or counted), once it has ended; none otherwise.
  std::optional<TGIFSize> FittedSize() const { return FFitted; }
  // The pass a job with a MaxSize is in (from 1; 0 without one).
  int Pass() const { return FSearch ? FSearch->Passes() : 0; }

  IConversionHost& Host;
  IConversionValues& Values;
  TConversionParts Parts;

 private:
  void Finish();
  // The part of Start that every pass of a search runs again.
  void Run(const TConversionOptions& options);
  // The end of a counted pass of a search: the next pass, or the GIF that fits written.
  void FinishPass();
  // The bytes of the GIFs given up, guessed from their frames so far as if every frame of the
  // job were like those, and of the further sizes counted.
  void CountTheOthers();
  // The options of the search's next pass, at these sizes (the largest first).
  TConversionOptions PassOptions(const std::vector<TGIFSize>& sizes) const;
  // Ends a running job: the host gets its window back (progress hidden, normal cursor).
  void End(bool written);
  // The options about to be used (with whether the crop and resize boxes are ticked and the
  // delay as typed), checked: "" or why they cannot be.
  std::string CheckValues(const TConversionOptions& o, bool crop, bool resize, int delay, std::optional<int> quality);
  // The grabbed frame cut and sized to the GIF; the whole frame at its own size is taken over
  // when mayTake.
  void CropAndScale(TBitmap& grab, TBitmap& out, TGIFSize size, bool mayTake) const;
  // The graph stands at the end of its data.
  bool AtEndOfStream() const;
  std::unique_ptr<TSkGIF> MakeBuilder(TGIFSize size);
  // Adds the frame to output i (0 the GIF, i the counted size i - 1) unless it is or now gets
  // given up.
  void Feed(std::size_t i, TSkGIF& gif, TBitmap&& frame);

  std::vector<std::unique_ptr<TSkGIF>> FBuilders;
  std::vector<std::unique_ptr<TSkGIF>> FCounted;
  std::vector<std::uint64_t> FBytes;
  std::vector<bool> FGivenUp;
  std::vector<int> FGivenUpFrames;
  TConversionOptions FOptions;
  int FFrames = 0;
  // A job with a MaxSize: its options as given, the search, the sizes of the pass that runs
  // and the GIF that fits best so far.
  TConversionOptions FTarget;
  std::unique_ptr<TSizeSearch> FSearch;
  std::vector<TGIFSize> FPassSizes;
  std::unique_ptr<TSkGIF> FBest;
  std::optional<TGIFSize> FFitted;
};

}  // namespace clipsmith

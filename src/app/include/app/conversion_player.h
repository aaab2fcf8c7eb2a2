// A player for conversions without a window: a media graph of its own with the frame grabber and
// the seek bar's model, as the window has them less the widgets. Each player converts on the
// thread and event loop it was made on, apart from any other player, so that several
// conversions run in one process at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/conversion_job.h"
#include "settings/settings.h"
#include "video/filter_graph.h"
#include "video/sample_grabber.h"
#include "video/seek_bar_model.h"

namespace clipsmith {

class TConversionPlayer {
 public:
  TConversionPlayer();
  ~TConversionPlayer();
  TConversionPlayer(const TConversionPlayer&) = delete;
  TConversionPlayer& operator=(const TConversionPlayer&) = delete;

  // Everything opening a file does in the window up to playback: a fresh graph, the file
  // rendered, the frame size read, the graph paused. "" on success, else the message the window
  // would show.
  std::string Load(const std::string& fileName, TConversionJob& job);
  // The parts a job drives.
  TConversionParts Parts() { return {&Graph, &Grabber, &Bar, nullptr}; }
  // The frame time the graph reports for its video stream, in 100-ns units (0 when unknown).
  std::int64_t FrameTime();
  // A time in milliseconds, clipped to the video, as the seek-bar position a mark button would
  // set there: milliseconds div the interval.
  int Units(std::int64_t ms);

  TFilterGraph Graph;
  TSampleGrabber Grabber;
  TSeekBarModel Bar;
  // The loaded video's frame size.
  unsigned Width = 0;
  unsigned Height = 0;
};

// A host that asks nothing and shows nothing: the first error is kept, the end is told to
// OnEnded and every captured frame to OnFrame. For conversions whose options are all given
// (Start), not for Make GIF.
class TQuietHost final : public IConversionHost {
 public:
  TSettings& Settings() override { return FSettings; }
  void ShowErrorBox(const std::string& text, const std::string&) override { Fail(text); }
  void ShowWarningBox(const std::string& text, const std::string&) override { Fail(text); }
  void ShowRangeError() override { Fail("the end mark must come after the start mark"); }
  std::optional<std::string> AskSaveFileName(const std::string&, const std::string&) override { return {}; }
  bool AskPreview() override { return false; }
  void ShowProgress(int, int) override {}
  void SetProgress(int) override {}
  void HideProgress() override {}
  void SetBusy(bool) override {}
  void FrameCaptured(int frames) override {
    if (OnFrame) OnFrame(frames);
  }
  void JobEnded(bool written) override {
    Written = written;
    End();
  }
  // An error that escaped the job's handlers (a codec error while adding a frame or writing).
  void Fail(const std::string& message) {
    if (Error.empty()) Error = message;
    End();
  }

  std::string Error;
  bool Done = false;
  bool Written = false;
  std::function<void()> OnEnded;
  std::function<void(int)> OnFrame;

 private:
  void End() {
    Done = true;
    if (OnEnded) OnEnded();
  }
  // In memory only: nothing here touches a settings file.
  TSettings FSettings{std::string()};
};

}  // namespace clipsmith

/*
 * Sets up a player whose sample grabber asks for 32-bit RGB video and whose seek bar counts in 10
 * ms units, both bound to one filter graph. Load resets the job and the graph, renders the file,
 * then grabs one frame through the job to learn the video's width and height. It returns an empty
 * string on success or the text of what went wrong.
 */
#include "app/conversion_player.h"

#include <algorithm>

#include "video/media_type.h"

namespace clipsmith {

TConversionPlayer::TConversionPlayer() {
  Grabber.MediaType().SetMajorType(MEDIATYPE_Video);
  Grabber.MediaType().SetSubType(MEDIASUBTYPE_RGB32);
  Grabber.MediaType().SetFormatType(FORMAT_VideoInfo);
  Grabber.SetFilterGraph(&Graph);
  Bar.SetTimerInterval(10);
  Bar.SetFilterGraph(&Graph);
}

TConversionPlayer::~TConversionPlayer() {
  // The graph deactivates before the components that listen to it go.
  Graph.SetActive(false);
}

std::string TConversionPlayer::Load(const std::string& fileName, TConversionJob& job) {
  job.Reset();
  Graph.ClearGraph();
  Graph.SetActive(false);
  Graph.SetActive(true);
  Bar.SetSelStart(0);
  Bar.SetSelEnd(0);
  Bar.SetPosition(0);
  HRESULT hr;
  try {
    hr = Graph.RenderFile(fileName);
  } catch (const std::exception&) {
    return "Cannot play back the file. The format is not supported.";
  }
  if (hr != S_OK) return "Render Video Failure, Result: " + std::to_string(hr);
  TBitmap frame;
  if (!job.GrabCurrentFrame(frame)) return "GetFrameFailer";
  Width = unsigned(frame.Width());
  Height = unsigned(frame.Height());
  // Paused as the window's pause button leaves it.
  if (Graph.Active()) Graph.Pause();
  return "";
}

std::int64_t TConversionPlayer::FrameTime() { return AverageFrameTime(&Grabber); }

// The time is clamped to 0..duration and divided by the bar's interval, with 1 as the least
// divisor. Example: 2500 ms in a longer video at the 10 ms interval gives 250 units.
int TConversionPlayer::Units(std::int64_t ms) {
  const std::int64_t duration = Graph.Duration();
  return int(std::clamp<std::int64_t>(ms, 0, duration) / std::max<std::uint32_t>(Bar.TimerInterval(), 1));
}

}  // namespace clipsmith

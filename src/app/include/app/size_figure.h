// The size figure below the options: what the GIF of the options as they stand would weigh,
// worked out by a background pass (app/size_pass.h) that starts again after every change once
// the typing pauses. It shows "≈ 12.3 MB" from the frames so far, then the exact size; after
// Make GIF, the size of the file written.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/conversion_options.h"
#include "app/size_pass.h"

namespace clipsmith {

class TFormMain;

// 2512345 -> "2,512,345"
std::string GroupedDigits(std::uintmax_t n);
// In the units a file manager shows (1 kB = 1000 bytes), with one decimal: "2.5 MB".
std::string RoundedSize(std::uintmax_t n);

class TSizeFigure {
 public:
  explicit TSizeFigure(TFormMain& form);
  // Cancels every pass and waits for their threads.
  ~TSizeFigure();

  // The marks or an option may have changed: a new pass once nothing has changed for kPauseMs.
  void Changed();
  // Make GIF has started: the pass stops, leaving the cores to it.
  void JobStarted();
  // Make GIF with a limit is at this pass of its search.
  void SearchPass(int pass, std::uint64_t limit);
  // Make GIF has ended: a GIF written is the exact figure; else the pass starts again.
  void JobEnded(bool written);
  // A video is opened or the player reset: no figure, no pass.
  void Clear();
  // The window closes: every pass is cancelled and its thread joined.
  void Shutdown();

  static constexpr int kPauseMs = 300;

  // The last report shown (none while the label is empty or gives a reason).
  std::optional<TSizeReport> Shown() const { return FShown; }
  // Passes started and passes cancelled before their end, since the window was made.
  int PassesStarted() const { return FStarted; }
  int PassesCancelled() const { return FCancelled; }
  // Runs after every change of the label.
  std::function<void()> OnShown;

 private:
  void Restart();
  void StopPass();
  // The options Make GIF would take now, with the video's path; none when it would refuse them.
  std::optional<TConversionOptions> OptionsNow() const;
  // These options give the figure shown or worked out (the limit aside).
  bool SameFigure(const TConversionOptions& o) const;
  void Report(int pass, const TSizeReport& report);
  void SetText(const std::string& text, const std::optional<TSizeReport>& shown);
  // Below the figure, with a limit set: whether Make GIF will scale down.
  std::string LimitLine(std::uint64_t bytes) const;

  TFormMain& Form;
  QObject FReceiver;
  QTimer FPause;
  std::unique_ptr<TSizePass> FPass;
  std::vector<std::unique_ptr<TSizePass>> FEnding;
  // The options of the figure shown or being worked out.
  std::optional<TConversionOptions> FFor;
  std::optional<TSizeReport> FShown;
  int FPassNumber = 0;
  int FStarted = 0;
  int FCancelled = 0;
};

}  // namespace clipsmith

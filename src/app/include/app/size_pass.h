// The size of the GIF the options would make, worked out in the background while the user sets
// them: a conversion counted instead of written, on a thread of its own with its own player and
// event loop, at the lowest nice value in the batch class, so that the window's player and Make
// GIF never wait for it. What it finds comes back to the thread that started it by queued calls.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/conversion_options.h"

class QThread;

namespace clipsmith {

struct TSizeReport {
  enum class TKind {
    Approximate,  // from the frames so far, spread over the frames the range gives
    Exact,        // the bytes the file of these options has
    Failed,       // no figure: Error says why
  };
  TKind Kind = TKind::Approximate;
  std::uint64_t Bytes = 0;
  // Frames taken so far and about how many the range gives (0 when unknown).
  int Frames = 0;
  int ExpectedFrames = 0;
  std::string Error;
};

class TSizePass {
 public:
  // Starts counting the GIF of these options (InputFile names the video; GIFFileName, MaxSize
  // and the counted sizes are ignored). Every report is handed to report on the thread of the
  // receiver, which outlives the pass.
  TSizePass(QObject* receiver, const TConversionOptions& options, std::function<void(const TSizeReport&)> report);
  // Cancels the pass and waits for its thread.
  ~TSizePass();
  TSizePass(const TSizePass&) = delete;
  TSizePass& operator=(const TSizePass&) = delete;

  // Asks the pass to stop; it ends at its next event without reporting again. Does not wait.
  void Cancel();
  // The thread has ended: destroying the pass no longer waits.
  bool Finished() const;

  // The priority of the pass's thread and of every thread it starts (the decoder's, the colour
  // reduction's): nice 19 in the batch class, which gives way to everything at normal priority.
  static void LowerThisThread();

 private:
  void Body();

  TConversionOptions FOptions;
  std::function<void(const TSizeReport&)> FReport;
  QObject* FReceiver;
  std::shared_ptr<std::atomic<bool>> FCancelled = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<QThread> FThread;
};

}  // namespace clipsmith

#include "gifbuild/gif_builder.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "gif/color_reduction.h"
#include "gif/lzw_encoder.h"
#include "gifbuild/html_preview.h"
#include "graphics/stage_times.h"
#include "graphics/stream.h"
#include "replace_file.h"

namespace clipsmith {

// Worker threads that live as long as the builder: a thread per frame would be started and
// torn down for every frame, and each would build its own LZW string table again.
class TSkGIF::TReducer {
 public:
  explicit TReducer(std::size_t workers) {
    for (std::size_t i = 0; i < workers; ++i) FThreads.emplace_back([this] { Run(); });
  }
  ~TReducer() {
    {
      std::lock_guard lk(FMutex);
      FStop = true;
    }
    FWake.notify_all();
    for (std::thread& t : FThreads) t.join();
  }
  TReducer(const TReducer&) = delete;
  TReducer& operator=(const TReducer&) = delete;

  std::size_t Workers() const { return FThreads.size(); }

  // The task hands its results on through promises of its own.
  void Submit(std::packaged_task<void()> task) {
    {
      std::lock_guard lk(FMutex);
      FQueue.push_back(std::move(task));
    }
    FWake.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      std::packaged_task<void()> task;
      {
        std::unique_lock lk(FMutex);
        FWake.wait(lk, [this] { return FStop || !FQueue.empty(); });
        // Tasks still queued at the end are dropped: their frames were never asked for.
        if (FStop) return;
        task = std::move(FQueue.front());
        FQueue.pop_front();
      }
      task();
    }
  }

  std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<std::packaged_task<void()>> FQueue;
  bool FStop = false;
  std::vector<std::thread> FThreads;
};

namespace {

// The frame's image data is encoded on the worker too, from the very pixels the image takes from
// the reduced bitmap (the same import into a frame of a scratch image). The frame checks that
// they match before it uses them.
TGIFFrame* Import(TGIFImage& scratch, TBitmap& reduced) {
  TStageTimer timer(TStage::Other);
  return scratch.Add(reduced);
}

bool Encodable(TGIFFrame& frame) { return !frame.Empty() && frame.ColorMap().Count() > 0; }

TLZWFrame PixelsOf(TGIFFrame& frame) {
  return {frame.Data(),
          frame.Width(),
          frame.Height(),
          frame.Interlaced(),
          frame.ColorMap().BitsPerPixel(),
          frame.ColorMap().Count()};
}

void EncodeReduced(TBitmap& reduced, TEncodedImageData& encoded) {
  TGIFImage scratch;
  TGIFFrame& frame = *Import(scratch, reduced);
  if (!Encodable(frame)) return;
  const TLZWFrame f = PixelsOf(frame);
  TGIFFrame::EncodeImageData(f.Data, f.Width, f.Height, f.Interlace, f.BitsPerPixel, f.MaxColor, encoded);
}

}  // namespace

void TSkGIF::Deliver(TBitmap&& reduced, std::promise<TReducedFrame>& to) {
  try {
    TReducedFrame out;
    out.Reduced = std::move(reduced);
    EncodeReduced(out.Reduced, out.Encoded);
    to.set_value(std::move(out));
  } catch (...) {
    to.set_exception(std::current_exception());
  }
}

void TSkGIF::DeliverGroup(std::vector<TBitmap>& reduced, std::span<std::promise<TReducedFrame>> to) {
  const std::size_t n = reduced.size();
  std::vector<TReducedFrame> out(n);
  try {
    std::vector<TGIFImage> scratch(n);
    std::vector<TLZWFrame> frames;
    std::vector<TEncodedImageData*> outs;
    bool encodable = true;
    for (std::size_t k = 0; k < n; ++k) {
      TGIFFrame& frame = *Import(scratch[k], reduced[k]);
      encodable = encodable && Encodable(frame);
      frames.push_back(PixelsOf(frame));
      outs.push_back(&out[k].Encoded);
    }
    if (encodable) {
      TGIFFrame::EncodeImageDataGroup(frames, outs);
    } else {
      for (std::size_t k = 0; k < n; ++k) EncodeReduced(reduced[k], out[k].Encoded);
    }
  } catch (...) {
    // Each frame then on its own, so that a failure is that frame's alone.
    for (std::size_t k = 0; k < n; ++k) Deliver(std::move(reduced[k]), to[k]);
    return;
  }
  for (std::size_t k = 0; k < n; ++k) {
    out[k].Reduced = std::move(reduced[k]);
    to[k].set_value(std::move(out[k]));
  }
}

void TSkGIF::ReduceAlone(TBitmap& source, TColorReduction reduction, TDitherMode dither, int bits,
                         std::promise<TReducedFrame>& to) {
  TBitmap reduced;
  try {
    reduced = QuantizeBitmap(source, reduction, dither, bits, nullptr, true);
  } catch (...) {
    to.set_exception(std::current_exception());
    return;
  }
  source = TBitmap();
  Deliver(std::move(reduced), to);
}

TSkGIF::TSkGIF()
    : HtmlMemo(PreviewTemplate()), FGIFImg(std::make_unique<TGIFImage>()), Opener(DefaultBrowserOpener()) {
  FGIFImg->SetColorReduction(TColorReduction::rmQuantize);
  FGIFImg->SetDitherMode(TDitherMode::dmFloydSteinberg);
}

TSkGIF::~TSkGIF() {
  // Reductions still running finish before the image goes; their results are dropped.
  FReducer.reset();
  FPending.clear();
  FHeld = THeldFrames();
  FGIFFrame = nullptr;
  FLoopExt = nullptr;
  FCtrExt = nullptr;
  FGIFImg.reset();
}

void TSkGIF::AddFrame(TBitmap& Frame) {
  if (!ReduceAhead) {
    AppendFrame(Frame);
    return;
  }
  // The worker gets its own copy: the caller may reuse or release its bitmap right away.
  AddFrame(TBitmap(Frame));
}

void TSkGIF::AddFrame(TBitmap&& Frame) {
  if (!ReduceAhead) {
    AppendFrame(Frame);
    return;
  }
  const TColorReduction reduction = FGIFImg->ColorReduction();
  const TDitherMode dither = FGIFImg->DitherMode();
  const int bits = FGIFImg->ReductionBits();
  const bool indexed = Frame.PixelFormat() == TPixelFormat::pf1bit || Frame.PixelFormat() == TPixelFormat::pf4bit ||
                       Frame.PixelFormat() == TPixelFormat::pf8bit;
  if (Frame.Empty() || (Quality == 0 && (indexed || reduction == TColorReduction::rmNone ||
                                          reduction == TColorReduction::rmPalette))) {
    // Nothing to reduce ahead (or a reduction that needs the bitmap's own palette): in order, now.
    Flush();
    AppendFrame(Frame);
    return;
  }
  if (!FReducer) {
    // The quality reduction's groups take turns with the screen: one worker at a time may wait
    // for the group before to hand it on, so one more keeps every core busy.
    const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    FReducer = std::make_unique<TReducer>(Quality > 0 ? cores + 1 : cores);
  }
  const std::size_t frameBytes = std::size_t(std::abs(Frame.Stride())) * std::size_t(Frame.Height());
  // Frames go to the workers in groups, reduced together (which is quicker than one by one); a
  // frame waits here for the rest of its group, unless it is to be reduced otherwise.
  if (!FHeld.Frames.empty() && (FHeld.Reduction != reduction || FHeld.Dither != dither || FHeld.Bits != bits ||
                                 FHeld.Optimize != Optimize || FHeld.Quality != Quality))
    SubmitHeld();
  FHeld.Frames.push_back(std::move(Frame));
  FHeld.Reduction = reduction;
  FHeld.Dither = dither;
  FHeld.Bits = bits;
  FHeld.Optimize = Optimize;
  FHeld.Quality = Quality;
  if (FHeld.Frames.size() == kGroupFrames) SubmitHeld();
  // A group waiting beyond those being reduced keeps every worker busy while the next frames
  // are decoded; no more are held, so memory stays at a few frames.
  const std::size_t inFlight = detail::FramesInFlight(frameBytes, FReducer->Workers());
  while (FPending.size() > inFlight) AppendOldest();
}

void TSkGIF::SubmitHeld() {
  if (FHeld.Frames.empty()) return;
  std::vector<std::promise<TReducedFrame>> promises(FHeld.Frames.size());
  for (std::promise<TReducedFrame>& p : promises) FPending.push_back(p.get_future());
  if (FHeld.Quality > 0) {
    std::shared_future<TQualityScreenRef> before = QualityScreenBefore();
    std::promise<TQualityScreenRef> after;
    FQualityScreen = after.get_future().share();
    FScreen = {};
    const bool gray = FHeld.Reduction == TColorReduction::rmGrayScale;
    FReducer->Submit(std::packaged_task<void()>([held = std::move(FHeld), promises = std::move(promises), gray,
                                                 before = std::move(before), after = std::move(after)]() mutable {
      ReduceGroupQuality(held.Frames, gray, held.Quality, std::move(before), std::move(after), promises);
    }));
    FHeld = THeldFrames();
    return;
  }
  // Frames of another reduction follow: a later quality frame starts from a whole frame again.
  FQualityScreen = {};
  if (FHeld.Optimize) {
    // The group takes its first difference from the picture the group before leaves, which
    // that group hands on as soon as it is reduced: both workers stay busy reducing.
    if (!FScreen.valid()) {
      std::promise<TPictureRef> none;
      none.set_value(nullptr);
      FScreen = none.get_future().share();
    }
    std::promise<TPictureRef> after;
    std::shared_future<TPictureRef> next = after.get_future().share();
    FReducer->Submit(std::packaged_task<void()>([held = std::move(FHeld), promises = std::move(promises),
                                                 before = FScreen, after = std::move(after)]() mutable {
      ReduceGroupDifferences(held.Frames, held.Reduction, held.Dither, held.Bits, std::move(before), std::move(after),
                             promises);
    }));
    FScreen = std::move(next);
    FHeld = THeldFrames();
    return;
  }
  // Whole frames from here on: a later difference starts from a whole frame again.
  FScreen = {};
  FReducer->Submit(std::packaged_task<void()>([held = std::move(FHeld), promises = std::move(promises)]() mutable {
    ReduceGroup(held.Frames, held.Reduction, held.Dither, held.Bits, promises);
  }));
  FHeld = THeldFrames();
}

void TSkGIF::ReduceGroup(std::vector<TBitmap>& frames, TColorReduction reduction, TDitherMode dither, int bits,
                         std::span<std::promise<TReducedFrame>> to) {
  if (frames.size() == 1) {
    ReduceAlone(frames[0], reduction, dither, bits, to[0]);
    return;
  }
  std::vector<TBitmap> reduced;
  try {
    std::vector<TBitmap*> sources;
    for (TBitmap& f : frames) sources.push_back(&f);
    reduced = QuantizeBitmapGroup(sources, reduction, dither, bits, nullptr, true);
  } catch (...) {
    // Each frame then on its own, so that a failure is that frame's alone, as it would be
    // without the grouping.
    for (std::size_t k = 0; k < frames.size(); ++k) ReduceAlone(frames[k], reduction, dither, bits, to[k]);
    return;
  }
  frames.clear();
  // The image data of the frames is encoded together too.
  DeliverGroup(reduced, to);
}

void TSkGIF::ReduceGroupDifferences(std::vector<TBitmap>& frames, TColorReduction reduction, TDitherMode dither,
                                   int bits, std::shared_future<TPictureRef> screenBefore,
                                   std::promise<TPictureRef> screenAfter,
                                   std::span<std::promise<TReducedFrame>> to) {
  const std::size_t n = frames.size();
  std::vector<std::shared_ptr<TIndexedPicture>> pictures(n);
  std::vector<std::exception_ptr> errors(n);
  auto pictureOf = [](TBitmap& reduced) {
    TStageTimer timer(TStage::Other);
    return std::make_shared<TIndexedPicture>(PictureOfBitmap(reduced));
  };
  try {
    std::vector<TBitmap*> sources;
    for (TBitmap& f : frames) sources.push_back(&f);
    std::vector<TBitmap> reduced;
    if (n == 1)
      reduced.push_back(QuantizeBitmap(frames[0], reduction, dither, bits, nullptr, true));
    else
      reduced = QuantizeBitmapGroup(sources, reduction, dither, bits, nullptr, true);
    for (std::size_t k = 0; k < n; ++k) pictures[k] = pictureOf(reduced[k]);
  } catch (...) {
    // Each frame then on its own, so that a failure is that frame's alone.
    for (std::size_t k = 0; k < n; ++k) {
      try {
        TBitmap reduced = QuantizeBitmap(frames[k], reduction, dither, bits, nullptr, true);
        pictures[k] = pictureOf(reduced);
      } catch (...) {
        pictures[k] = nullptr;
        errors[k] = std::current_exception();
      }
    }
  }
  frames.clear();

  // A frame that failed is not drawn: the screen after the group is its last picture made, or
  // the one before it when none was.
  TPictureRef last;
  for (const auto& p : pictures)
    if (p) last = p;
  // The file's global colour table is its first picture's colours, which every picture after it
  // hands on; the pictures go on before it is known here, so that the next group need not wait.
  std::promise<std::shared_ptr<const std::vector<TGIFColor>>> globalHere;
  const auto globalKnown = globalHere.get_future().share();
  for (const auto& p : pictures)
    if (p) p->Global = globalKnown;
  TPictureRef before;
  if (last) {
    screenAfter.set_value(last);
    before = screenBefore.get();
  } else {
    before = screenBefore.get();
    screenAfter.set_value(before);
  }
  std::shared_ptr<const std::vector<TGIFColor>> global;
  try {
    if (before && before->Global.valid()) global = before->Global.get();
    for (const auto& p : pictures)
      if (p && !before && !global) global = std::make_shared<const std::vector<TGIFColor>>(UsedColors(*p));
  } catch (...) {
    // The group before failed to make it (out of memory): frames here then keep their own tables.
    global = nullptr;
  }
  globalHere.set_value(global);

  std::vector<TReducedFrame> out(n);
  try {
    const TIndexedPicture* screen = before.get();
    for (std::size_t k = 0; k < n; ++k) {
      if (!pictures[k]) continue;
      TStageTimer timer(TStage::Other);
      out[k].Difference = pictures[k]->Width > 0 && pictures[k]->Height > 0
                              ? DifferenceFrame(screen, *pictures[k])
                              : TFrameDifference{};
      screen = pictures[k].get();
    }
  } catch (...) {
    for (std::size_t k = 0; k < n; ++k) {
      if (!errors[k]) errors[k] = std::current_exception();
    }
  }
  DeliverDifferences(out, global.get(), errors, to);
}

void TSkGIF::DeliverDifferences(std::vector<TReducedFrame>& out, const std::vector<TGIFColor>* global,
                                std::vector<std::exception_ptr>& errors, std::span<std::promise<TReducedFrame>> to) {
  const std::size_t n = out.size();
  try {
    std::vector<TFrameDifference*> differences;
    std::vector<TEncodedImageData*> outs;
    for (std::size_t k = 0; k < n; ++k) {
      if (!out[k].Difference || out[k].Difference->Pixels.empty()) continue;
      differences.push_back(&*out[k].Difference);
      outs.push_back(&out[k].Encoded);
    }
    EncodeFrameDifferences(differences, global, outs);
  } catch (...) {
    for (std::size_t k = 0; k < n; ++k) {
      if (!errors[k]) errors[k] = std::current_exception();
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (errors[k])
      to[k].set_exception(errors[k]);
    else
      to[k].set_value(std::move(out[k]));
  }
}

std::shared_future<TSkGIF::TQualityScreenRef> TSkGIF::QualityScreenBefore() {
  if (FQualityScreen.valid()) return FQualityScreen;
  std::promise<TQualityScreenRef> fresh;
  fresh.set_value(std::make_shared<TQualityScreen>());
  return fresh.get_future().share();
}

void TSkGIF::ReduceGroupQuality(std::vector<TBitmap>& frames, bool gray, int quality,
                                std::shared_future<TQualityScreenRef> screenBefore,
                                std::promise<TQualityScreenRef> screenAfter,
                                std::span<std::promise<TReducedFrame>> to) {
  const std::size_t n = frames.size();
  const TQualityParams params = QualityParamsFor(quality);
  std::vector<std::optional<TQualityPrepared>> prepared(n);
  std::vector<std::exception_ptr> errors(n);
  // The palettes need no screen: made while the group before is still being reduced.
  for (std::size_t k = 0; k < n; ++k) {
    try {
      TStageTimer timer(TStage::Other);
      prepared[k] = PrepareQualityFrame(frames[k], gray, params);
    } catch (...) {
      errors[k] = std::current_exception();
    }
  }
  frames.clear();
  std::vector<TReducedFrame> out(n);
  TQualityScreenRef screen;
  try {
    screen = screenBefore.get();
    for (std::size_t k = 0; k < n; ++k) {
      if (!prepared[k]) continue;
      TStageTimer timer(TStage::Other);
      if (prepared[k]->Source.Width > 0 && prepared[k]->Source.Height > 0)
        out[k].Difference = ReduceQualityFrame(*prepared[k], *screen, params);
      else
        out[k].Difference = TFrameDifference{};
      prepared[k].reset();
    }
  } catch (...) {
    for (std::size_t k = 0; k < n; ++k) {
      if (!errors[k]) errors[k] = std::current_exception();
    }
  }
  // Always handed on, so that the next group never waits for ever; after a failure the
  // conversion ends with that frame's error anyway.
  screenAfter.set_value(screen ? screen : std::make_shared<TQualityScreen>());
  // Each frame keeps a table of its own: its palette is its own too.
  DeliverDifferences(out, nullptr, errors, to);
}

void TSkGIF::SetGrayScale(bool gray) {
  FGIFImg->SetColorReduction(gray ? TColorReduction::rmGrayScale : TColorReduction::rmQuantize);
  FGIFImg->SetDitherMode(TDitherMode::dmFloydSteinberg);
}

void TSkGIF::Flush() {
  SubmitHeld();
  while (!FPending.empty()) AppendOldest();
}

void TSkGIF::AppendOldest() {
  std::future<TReducedFrame> next = std::move(FPending.front());
  FPending.pop_front();
  // An indexed bitmap is taken over as it is: the same indices and 256-entry colour table the
  // frame would have made from the true-colour one.
  TReducedFrame reduced = next.get();
  if (reduced.Difference && !reduced.Difference->Pixels.empty())
    AppendDifference(*reduced.Difference, &reduced.Encoded);
  else if (reduced.Difference)
    AppendFrame(reduced.Reduced, nullptr);  // an empty frame, as it would be without
  else
    AppendFrame(reduced.Reduced, &reduced.Encoded);
}

void TSkGIF::ChooseStore() {
  if (FStoreChosen) return;
  // Frames wait for the file in their encoded form on disk: beside the file to be, where the
  // room for it is needed anyway, else in the temporary folder, else in memory.
  std::vector<std::string> folders;
  if (!GIFFileName.empty()) {
    std::filesystem::path dir = std::filesystem::path(GIFFileName).parent_path();
    folders.push_back(dir.empty() ? std::string(".") : dir.string());
  }
  folders.push_back(GetTempDir());
  FGIFImg->SetFrameStore(MakeFrameStore(folders));
  FStoreChosen = true;
}

void TSkGIF::AppendFrame(TBitmap& Frame, TEncodedImageData* encoded) {
  ChooseStore();
  if (Quality > 0 && !Frame.Empty()) {
    // Reduced here as a worker would, against the same screen.
    const std::shared_future<TQualityScreenRef> before = QualityScreenBefore();
    const TQualityScreenRef screen = before.get();
    TFrameDifference difference;
    {
      TStageTimer timer(TStage::Other);
      const TQualityParams params = QualityParamsFor(Quality);
      TQualityPrepared prepared = PrepareQualityFrame(Frame, GrayScale(), params);
      difference = ReduceQualityFrame(prepared, *screen, params);
    }
    FQualityScreen = before;
    FScreen = {};
    AppendDifference(difference, nullptr);
    return;
  }
  if (Quality == 0) FQualityScreen = {};
  if (Optimize && !Frame.Empty()) {
    // Reduced here as the image would reduce it, then written as what it changes.
    const TPictureRef before = FScreen.valid() ? FScreen.get() : nullptr;
    TPictureRef picture;
    {
      TStageTimer timer(TStage::Other);
      TGIFImage scratch;
      scratch.SetColorReduction(FGIFImg->ColorReduction());
      scratch.SetDitherMode(FGIFImg->DitherMode());
      scratch.SetReductionBits(FGIFImg->ReductionBits());
      auto made = std::make_shared<TIndexedPicture>(PictureOfFrame(*scratch.Add(Frame)));
      std::promise<std::shared_ptr<const std::vector<TGIFColor>>> global;
      global.set_value(before && before->Global.valid() ? before->Global.get()
                                                         : std::make_shared<const std::vector<TGIFColor>>(UsedColors(*made)));
      made->Global = global.get_future().share();
      picture = std::move(made);
    }
    TFrameDifference difference;
    TEncodedImageData encoded;
    {
      TStageTimer timer(TStage::Other);
      difference = DifferenceFrame(before.get(), *picture);
      TFrameDifference* d = &difference;
      TEncodedImageData* e = &encoded;
      EncodeFrameDifferences(std::span(&d, 1), picture->Global.get().get(), std::span(&e, 1));
    }
    std::promise<TPictureRef> now;
    now.set_value(picture);
    FScreen = now.get_future().share();
    AppendDifference(difference, &encoded);
    return;
  }
  if (!Optimize) FScreen = {};
  {
    TStageTimer timer(TStage::Other);
    FGIFFrame = FGIFImg->Add(Frame);
  }
  AddControlExtension(-1);

  // From here on the frame costs its encoded bytes, not its pixels.
  if (encoded)
    FGIFFrame->Compact(std::move(*encoded));
  else
    FGIFFrame->Compact();
}

void TSkGIF::AppendDifference(const TFrameDifference& difference, TEncodedImageData* encoded) {
  ChooseStore();
  const int delay = int((Delay / 10) & 0xFFFFu);
  // A frame that changes nothing only adds its time to the one before. Browsers show frames
  // of under 2 hundredths for 10 each, so such frames are kept as they come; and the sum must
  // fit the 16-bit field, else the frame stands and the next ones add to it.
  if (difference.Unchanged && FCtrExt && FGIFFrame && FGIFImg->Images().Count() > 0 && delay >= 2 &&
      FCtrExt->Delay() >= 2 && FCtrExt->Delay() + delay <= 0xFFFF) {
    FCtrExt->SetDelay(FCtrExt->Delay() + delay);
    return;
  }
  {
    TStageTimer timer(TStage::Other);
    FGIFFrame = AddFrameDifference(*FGIFImg, difference);
  }
  AddControlExtension(difference.TransparentIndex);
  // Every frame is drawn over the one before and left there, which is what each difference
  // was taken against; said outright so that no decoder clears anything.
  FCtrExt->SetDisposal(TDisposalMethod::dmNoDisposal);
  if (encoded)
    FGIFFrame->Compact(std::move(*encoded));
  else
    FGIFFrame->Compact();
}

void TSkGIF::AddControlExtension(int transparentIndex) {
  if (FGIFImg->Images().Count() == 1 && Loops != 1) {
    FLoopExt = TGIFExtension::Create<TGIFAppExtNSLoop>(FGIFFrame);
    // The file stores repetitions after the first play; 0 stays "forever".
    FLoopExt->SetLoops(Loops == 0 ? 0 : int(unsigned(Loops - 1) & 0xFFFFu));
    FGIFFrame->Extensions().Add(FLoopExt);
  }

  FCtrExt = TGIFExtension::Create<TGIFGraphicControlExtension>(FGIFFrame);
  if (transparentIndex >= 0) {
    FCtrExt->SetTransparent(true);
    FCtrExt->SetTransparentColorIndex(transparentIndex);
  } else {
    FCtrExt->SetTransparent(Transparent);
    if (Transparent && FGIFFrame->ColorMap().IndexOf(TransColor) != -1) FCtrExt->SetTransparentColor(TransColor);
  }
  FCtrExt->SetDelay(int((Delay / 10) & 0xFFFFu));
  FGIFFrame->Extensions().Add(FCtrExt);
}

namespace detail {

std::size_t FramesInFlight(std::size_t frameBytes, std::size_t workers) {
  // A group per worker keeps two cores busy at any frame size up to 1080p; with many cores or
  // larger frames the budget decides, so that memory does not grow with the machine. 1080p on
  // eight workers: 12 frames of 8.3 MB instead of 32.
  constexpr std::size_t kInFlightBytes = std::size_t(96) << 20;
  const std::size_t all = TSkGIF::kGroupFrames * std::max<std::size_t>(workers, 1);
  if (frameBytes == 0) return all;
  return std::clamp(kInFlightBytes / frameBytes, TSkGIF::kGroupFrames, all);
}

std::size_t EncodedSizeBound(TGIFImage& image) {
  // One code per pixel at worst, a clear code each time the 4096 codes run out (at least 3838
  // codes apart), 12 bits each, and a length byte before every 255 bytes.
  constexpr std::size_t kCodesPerClear = 4096 - 258;
  std::size_t bound = 1024;  // header, global colour table, loop extension, trailer
  for (int i = 0; i < image.Images().Count(); ++i) {
    const std::size_t pixels = std::size_t(image.Images()[i]->DataSize());
    const std::size_t codes = pixels + pixels / kCodesPerClear + 3;
    const std::size_t lzw = (codes * 12 + 7) / 8;
    bound += lzw + lzw / 255 + 2 + 2048;
  }
  return bound;
}

}  // namespace detail

void TSkGIF::SaveToDisk() {
  Flush();
  // Nothing to write is told before any file is touched.
  if (FGIFImg->Version() == TGIFVersion::gvUnknown) throw GIFException(gifmsg::sNoFrames);
  // Written as it is encoded into a temporary file that takes the name only once complete; an
  // encoding or write error removes it, so neither leaves a trace.
  TStageTimer timer(TStage::Write);
  detail::ReplaceFileWith(GIFFileName, [this](TStream& out) { FGIFImg->SaveToStream(out); });
}

void TSkGIF::SaveToStream(TStream& stream) {
  Flush();
  if (FGIFImg->Version() == TGIFVersion::gvUnknown) throw GIFException(gifmsg::sNoFrames);
  TStageTimer timer(TStage::Write);
  FGIFImg->SaveToStream(stream);
}

void TSkGIF::MakeGIFPreview() {
  Flush();
  std::string pagePath = PreviewPagePath();
  TPreviewValues values;
  values.GIFFileName = GIFFileName;
  values.SizeText = GetGIFSizeText(*FGIFImg);
  values.GIFWidth = GIFWidth;
  values.GIFHeight = GIFHeight;
  values.Loops = Loops;
  values.TotalFrames = FGIFImg->Images().Count();
  WritePreviewPage(pagePath, FillPreviewTemplate(HtmlMemo, values));
  OpenInBrowser(Opener, pagePath);
}

}  // namespace clipsmith

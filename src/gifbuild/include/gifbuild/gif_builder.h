// The animated image under construction during one conversion: frames from bitmaps, the looping
// and timing extensions, the file, and the preview page.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gif/dither.h"
#include "gif/frame_difference.h"
#include "gif/gif_extensions.h"
#include "gif/gif_image.h"
#include "gif/quality_reduction.h"
#include "gifbuild/browser_opener.h"
#include "graphics/bitmap.h"

namespace clipsmith {

class TStream;

class TSkGIF {
 public:
  // Sets up an empty image reduced with the octree quantiser and Floyd-Steinberg dithering.
  TSkGIF();
  // Drops the references into the image, then releases the image with all its frames.
  ~TSkGIF();
  TSkGIF(const TSkGIF&) = delete;
  TSkGIF& operator=(const TSkGIF&) = delete;

  // Appends a frame made from the bitmap. The first frame gets the NETSCAPE2.0 looping extension
  // unless Loops is 1; every frame gets a graphic control extension with Delay. A failure leaves
  // the image without that frame and propagates.
  void AddFrame(TBitmap& Frame);
  // The same with a bitmap the caller is done with (no copy is made for the worker).
  void AddFrame(TBitmap&& Frame);
  // With ReduceAhead, AddFrame hands the colour reduction of each bitmap to a worker thread and
  // returns at once; the reduced frames join the image in the order they were added, with the
  // same bytes as without. A reduction error then comes out of a later AddFrame or of Flush.
  bool ReduceAhead = false;
  // Appends every frame still being reduced.
  void Flush();
  // Frames reduced ahead together: as many as the dithering walks side by side.
  static constexpr std::size_t kGroupFrames = TFloydSteinbergDitherer::kMaxGroup;

  // Frames added from now on are reduced to the 256 greys (rmGrayScale) with Floyd-Steinberg
  // dithering instead of the octree palette; false returns to the octree.
  void SetGrayScale(bool gray);
  bool GrayScale() const { return FGIFImg->ColorReduction() == TColorReduction::rmGrayScale; }

  // Frames added from now on are written as what changes from the picture before them: cut to
  // the rectangle that differs, pixels that stay the same left transparent where that pays,
  // unchanged frames merged into the one before, colour tables cut to the colours used. The
  // file shows exactly the same picture at every moment as without; off, every byte is as
  // without it.
  bool Optimize = false;

  // 1..100: frames added from now on are reduced for size and fidelity at that quality (higher
  // is closer to the source and larger) and written as what they change, whatever Optimize
  // says; greyed first when GrayScale is on. 0: the octree or grey reduction as without it.
  int Quality = 0;

  // Every frame, once added, is kept as its encoded image data in an unnamed temporary file
  // (beside GIFFileName, else in the temporary folder, else in memory), so that memory does not
  // grow with the clip; its pixels are decoded again when asked for.
  //
  // Writes the image to GIFFileName. The file appears, or replaces an earlier one, only once the
  // whole image was written; a failure leaves any existing file as it was and no temporary file.
  void SaveToDisk();
  // The bytes SaveToDisk writes, into any stream (a counting one gives the file's size without
  // writing it).
  void SaveToStream(TStream& stream);

  // Writes the preview page into the temporary folder and opens it with Opener.
  void MakeGIFPreview();

  // The preview template, one line per string.
  std::vector<std::string> HtmlMemo;
  std::unique_ptr<TGIFImage> FGIFImg;
  // References into FGIFImg, not owned.
  TGIFFrame* FGIFFrame = nullptr;
  TGIFAppExtNSLoop* FLoopExt = nullptr;
  TGIFGraphicControlExtension* FCtrExt = nullptr;

  int Loops = 0;  // 0 repeats forever, 1 plays once, n plays n times
  bool Transparent = false;
  TColor TransColor = 0;
  std::uint32_t Delay = 0;  // milliseconds per frame
  std::string GIFFileName;
  int GIFWidth = 0;
  int GIFHeight = 0;

  // How the preview page is shown; the application puts its desktop opener in front.
  TBrowserOpener Opener;

 private:
  struct TReducedFrame {
    TBitmap Reduced;
    TEncodedImageData Encoded;  // empty when the worker could not encode it
    // With Optimize: what the frame changes on screen, in place of Reduced.
    std::optional<TFrameDifference> Difference;
  };
  // The picture on screen once a frame is drawn; shared by the worker that made it and the one
  // that takes the next frame's difference from it.
  using TPictureRef = std::shared_ptr<const TIndexedPicture>;
  void ChooseStore();
  void AppendFrame(TBitmap& Frame, TEncodedImageData* encoded = nullptr);
  // Appends the difference as a frame, or adds its time to the frame before when it changes
  // nothing.
  void AppendDifference(const TFrameDifference& difference, TEncodedImageData* encoded);
  // The graphic control of the frame just appended.
  void AddControlExtension(int transparentIndex);
  void AppendOldest();
  // Hands the frames waiting for the rest of their group to a worker as they are.
  void SubmitHeld();
  // On a worker: encodes a reduced frame and hands it on; reduces and encodes a frame on its own.
  static void Deliver(TBitmap&& reduced, std::promise<TReducedFrame>& to);
  // Deliver of frame k to to[k] for every frame, their image data encoded together.
  static void DeliverGroup(std::vector<TBitmap>& reduced, std::span<std::promise<TReducedFrame>> to);
  static void ReduceAlone(TBitmap& source, TColorReduction reduction, TDitherMode dither, int bits,
                          std::promise<TReducedFrame>& to);
  // Reduces the frames together (ReduceAlone for one) and delivers each to its promise.
  static void ReduceGroup(std::vector<TBitmap>& frames, TColorReduction reduction, TDitherMode dither, int bits,
                          std::span<std::promise<TReducedFrame>> to);
  // Reduces the frames, hands the last picture on to the next group through screenAfter, takes
  // each frame's difference from the one before it (the first from screenBefore) and delivers
  // them encoded together.
  static void ReduceGroupDifferences(std::vector<TBitmap>& frames, TColorReduction reduction, TDitherMode dither,
                                     int bits, std::shared_future<TPictureRef> screenBefore,
                                     std::promise<TPictureRef> screenAfter,
                                     std::span<std::promise<TReducedFrame>> to);
  // Encodes the image data of the differences together (those whose colours the file's global
  // table holds in it where that pays; global may be null) and delivers each frame, or its error.
  static void DeliverDifferences(std::vector<TReducedFrame>& out, const std::vector<TGIFColor>* global,
                                 std::vector<std::exception_ptr>& errors, std::span<std::promise<TReducedFrame>> to);
  // The screen and palette of the quality reduction, handed from group to group.
  using TQualityScreenRef = std::shared_ptr<TQualityScreen>;
  // Prepares the frames (their palettes), then, once the group before hands the screen on,
  // reduces them against it in turn, hands it on and delivers them encoded together.
  static void ReduceGroupQuality(std::vector<TBitmap>& frames, bool gray, int quality,
                                 std::shared_future<TQualityScreenRef> screenBefore,
                                 std::promise<TQualityScreenRef> screenAfter,
                                 std::span<std::promise<TReducedFrame>> to);
  // The quality screen the next frame is reduced against; a fresh one when none is under way.
  std::shared_future<TQualityScreenRef> QualityScreenBefore();
  // Frames wait in FPending in the order they were added; the workers, started with the first
  // frame reduced ahead and kept for the builder's life, take them from FReducer's queue.
  class TReducer;
  std::unique_ptr<TReducer> FReducer;
  std::deque<std::future<TReducedFrame>> FPending;
  // Frames added since the last group went to the workers, all to be reduced alike.
  struct THeldFrames {
    std::vector<TBitmap> Frames;
    TColorReduction Reduction = TColorReduction::rmNone;
    TDitherMode Dither = TDitherMode::dmNearest;
    int Bits = 0;
    bool Optimize = false;
    int Quality = 0;
  };
  THeldFrames FHeld;
  // With Optimize: the picture on screen after the last frame handed to the workers or
  // appended; not valid before the first.
  std::shared_future<TPictureRef> FScreen;
  // With Quality: the same for the quality reduction.
  std::shared_future<TQualityScreenRef> FQualityScreen;
  bool FStoreChosen = false;
};

namespace detail {
// What the saved file of image can take at most: every frame's pixels LZW-coded at the worst
// (12-bit codes of one pixel each, with the clear codes and the sub-block lengths), plus room
// for the descriptor, the colour table and the extensions the builder writes. Random pixels
// come out at about 1.4 bytes each, well above the pixels themselves.
std::size_t EncodedSizeBound(TGIFImage& image);
// How many frames of frameBytes pixel bytes may be with the workers at once: a group for each
// worker, as long as their pixels stay within a budget; never fewer than one group.
std::size_t FramesInFlight(std::size_t frameBytes, std::size_t workers);
}  // namespace detail

}  // namespace clipsmith

// Frames written as what they change on screen: the rectangle that differs from the picture
// shown before them, the pixels that stay the same inside it left transparent where that pays,
// and a colour table of only the colours used. The picture shown at every moment is exactly
// the one the whole frames would show; only the bytes differ.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <span>
#include <vector>

#include "gif/gif_color_map.h"
#include "gif/gif_image.h"

namespace clipsmith {

// A whole picture as indices into a colour table: a frame that covers the screen, or the screen
// after a frame was drawn.
struct TIndexedPicture {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Pixels;  // Width x Height, top row first
  std::vector<TGIFColor> Colors;     // what the pixels index; an index beyond it reads as black
  // The global colour table of the file the picture is shown in (null when it has none), as
  // soon as it is known: a picture is handed on before the table may be.
  std::shared_future<std::shared_ptr<const std::vector<TGIFColor>>> Global = {};
};

// The pixels and colour table of a frame (its pixels decoded when it is compacted).
TIndexedPicture PictureOfFrame(TGIFFrame& frame);
// What an image takes from the bitmap when it adds it as a frame, without making the frame
// where the bitmap is already indexed to 8 bits (a reduced frame).
TIndexedPicture PictureOfBitmap(TBitmap& bitmap);

// What one frame writes so that the screen shows `next` afterwards.
struct TFrameDifference {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Pixels;  // Width x Height indices into Colors
  std::vector<TGIFColor> Colors;     // the colours used, each once, and the transparent entry
  int TransparentIndex = -1;         // -1: every pixel of the rectangle is drawn
  // With a transparent index, per pixel: 0, or for a pixel the screen already shows in a colour
  // the table holds, 1 + that colour's index: it may be written either way (see
  // EncodeFrameDifferences). Pixels holds the way taken when nothing else decides.
  std::vector<std::uint8_t> Stays;
  // Pixels index Colors as the file's global colour table, which the frame uses instead of a
  // table of its own.
  bool Global = false;
  // The screen already shows next: a frame is needed only to carry time, so it is the top-left
  // pixel drawn again in the colour it has.
  bool Unchanged = false;
};

// The frame that turns `screen` into `next` when drawn over it without disposal. Without a
// screen (the first frame) or with one of another size, the whole of next with its colour
// table cut to the colours used.
TFrameDifference DifferenceFrame(const TIndexedPicture* screen, const TIndexedPicture& next);

// The same by the obvious route, pixel by pixel: what the fast one is tested against.
TFrameDifference DifferenceFrameReference(const TIndexedPicture* screen, const TIndexedPicture& next);

// Appends the difference as a frame of image: its bounds, pixels and colour table (no
// extensions; whoever adds it sets the transparency and disposal of its graphic control).
// A difference marked Global makes its colours the image's global table when it has none
// (frames without a table of their own then code at that table's size), or uses the table it
// finds when it holds the same colours; else the frame takes them as its own table.
TGIFFrame* AddFrameDifference(TGIFImage& image, const TFrameDifference& difference);

// The colours a picture uses, each once: what DifferenceFrame gives a first frame as its table,
// and what a file made of differences takes as its global table.
std::vector<TGIFColor> UsedColors(const TIndexedPicture& picture);

// Encodes the image data of each difference into the out of the same place, as the writer
// writes it. A pixel the screen already shows takes whichever of its colour and the transparent
// index continues the string LZW is building; Pixels becomes what was encoded and Stays is
// emptied. With a global table (may be null), a difference whose colours it holds is written in
// its colours (Global) when a table of its own is estimated to cost more than coding at the
// global table's size.
void EncodeFrameDifferences(std::span<TFrameDifference* const> differences, const std::vector<TGIFColor>* global,
                            std::span<TEncodedImageData* const> outs);


}  // namespace clipsmith

// Everything one conversion depends on, as one value taken when it starts. The job and what it
// drives read only this (and the frame step, which the window hands in at every step), so that
// two conversions with different options run side by side, and a second run with the same value
// gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/conversion_rules.h"

namespace clipsmith {

struct TGIFSize {
  int Width = 0;
  int Height = 0;
  friend bool operator==(const TGIFSize&, const TGIFSize&) = default;
};

struct TConversionOptions {
  // The video (folder and name), and the GIF to write: none when the GIF is only counted.
  std::string InputFile;
  std::string GIFFileName;
  // The marks in seek-bar units; frames after the start mark up to the end mark are taken.
  int SelStart = 0;
  int SelEnd = 0;
  // Every FrameStep-th frame (0 and 1: every frame).
  int FrameStep = TOptionDefaults::FrameStep;
  // The source rectangle in the grabbed frame and the size of every GIF frame.
  int XSrc = 0, YSrc = 0, SrcW = 0, SrcH = 0;
  int DstW = 0, DstH = 0;
  // As the Loop field (0 forever, 1 once, n times) and the delay in milliseconds.
  int Loops = TOptionDefaults::Loops;
  std::uint32_t Delay = TOptionDefaults::Delay;
  // 256 greys instead of the octree palette.
  bool Gray = false;
  // Frames written as what changes from the frame before.
  bool Optimize = false;
  // 1..100: frames reduced for size and fidelity at that quality; 0: the default reduction.
  int Quality = 0;
  // Further GIFs made from the same captured frames at other sizes (same crop, same options),
  // each only counted: one decode measures several sizes.
  std::vector<TGIFSize> CountedSizes;
  // A counted GIF whose encoded frames pass this many bytes while frames still come is given
  // up there: it can only grow. 0: none is.
  std::uint64_t GiveUpOver = 0;
  // The GIF written has at most this many bytes: made smaller, its proportions kept, to a size
  // measured to fit, in a few counted passes (0: no limit).
  std::uint64_t MaxSize = 0;

  friend bool operator==(const TConversionOptions&, const TConversionOptions&) = default;
};

}  // namespace clipsmith

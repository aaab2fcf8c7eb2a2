/*
 * Checks a conversion job's values in a fixed order and returns the text of the first rule broken,
 * or an empty string when all pass. Crop size and corner come first, and only when cropping. Then
 * comes the source size, when neither crop nor resize supplies one, followed by GIF size, loops,
 * delay and quality. Last is whether the marked range can yield a frame at the given step. The
 * helpers build the out-of-range messages and the two no-frame texts.
 */
#include "app/conversion_rules.h"

namespace clipsmith {

namespace {

// Example: ("Quality", 150, 1, 100, "") gives "Quality must lie in 1..100, not 150."
std::string OutOfRange(const std::string& field, std::int64_t value, std::int64_t min, std::int64_t max,
                       const char* unit) {
  return field + " must lie in " + std::to_string(min) + ".." + std::to_string(max) + unit + ", not " +
         std::to_string(value) + ".";
}

bool Within(std::int64_t value, std::int64_t min, std::int64_t max) { return value >= min && value <= max; }

}  // namespace

// True only when the rectangle shares no pixel with the frame. Example: x = 100 with width 50 in a
// 100-wide frame is outside, and so is x = -50 with width 50, since x + width is 0; any partial
// overlap passes.
bool CropWhollyOutside(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, std::int64_t frameWidth,
                       std::int64_t frameHeight) {
  return x >= frameWidth || y >= frameHeight || x + width <= 0 || y + height <= 0;
}

std::string CropOutsideText(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                            std::int64_t frameWidth, std::int64_t frameHeight) {
  return "the crop rectangle " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
         std::to_string(height) + " lies wholly outside the " + std::to_string(frameWidth) + " x " +
         std::to_string(frameHeight) + " frame";
}

std::string CheckJobValues(const TJobValues& v) {
  if (v.Crop) {
    if (!Within(v.CropWidth, 1, kMaxSide)) return OutOfRange("The crop Width", v.CropWidth, 1, kMaxSide, " pixels");
    if (!Within(v.CropHeight, 1, kMaxSide)) return OutOfRange("The crop Height", v.CropHeight, 1, kMaxSide, " pixels");
    // The command line's rule: the corner inside the numbers a position can take.
    if (v.CropLeft < 0) return OutOfRange("From Left", v.CropLeft, 0, std::numeric_limits<int>::max(), " pixels");
    if (v.CropTop < 0) return OutOfRange("Top", v.CropTop, 0, std::numeric_limits<int>::max(), " pixels");
    if (CropWhollyOutside(v.CropLeft, v.CropTop, v.CropWidth, v.CropHeight, v.SourceWidth, v.SourceHeight)) {
      std::string text =
          CropOutsideText(v.CropLeft, v.CropTop, v.CropWidth, v.CropHeight, v.SourceWidth, v.SourceHeight);
      // The shared text starts with a lower-case "the"; here it begins the message, so its first
      // letter is raised.
      text[0] = 'T';
      return text + ": nothing of the video would be in the GIF.";
    }
  }
  // Without crop or resize the GIF takes the source size, so an unread source size is named here
  // before the GIF size checks could report it less clearly.
  if (!v.Crop && !v.Resize && (v.SourceWidth < 1 || v.SourceHeight < 1))
    return "The video's frame size could not be read (" + std::to_string(v.SourceWidth) + " x " +
           std::to_string(v.SourceHeight) + "): tick Resize and type the GIF's size.";
  if (!Within(v.GIFWidth, 1, kMaxSide)) return OutOfRange("GIF Width", v.GIFWidth, 1, kMaxSide, " pixels");
  if (!Within(v.GIFHeight, 1, kMaxSide)) return OutOfRange("GIF Height", v.GIFHeight, 1, kMaxSide, " pixels");
  if (!Within(v.Loops, 0, kMaxLoops))
    return OutOfRange("Loop", v.Loops, 0, kMaxLoops, "") + " A GIF holds no larger loop count; 0 loops forever.";
  if (!Within(v.Delay, 0, kMaxDelayMs))
    return OutOfRange("Frame Delay", v.Delay, 0, kMaxDelayMs, " milliseconds") + " A GIF holds no longer delay.";
  if (v.Quality && !Within(*v.Quality, 1, 100))
    return OutOfRange("Quality", *v.Quality, 1, 100, "") + " Leave it empty for the usual colours.";
  if (RangeGivesNoFrame(v.FrameStep, v.RangeMs, v.FrameTime)) return NoFrameInRangeText(v.FrameStep);
  return "";
}

// Example: Frame Step 3 with 40 ms frames (400000 units) needs 800000, whose half is 400000. A
// range of 40 ms (400000 units) is refused, while 41 ms passes.
bool RangeGivesNoFrame(int frameStep, std::int64_t rangeMs, std::int64_t frameTime) {
  // An unknown frame time (0 or less) or a step of 1 never refuses the range.
  if (frameTime <= 0 || frameStep <= 1) return false;
  // (step - 1) frame times past the start mark at least, against twice the range for streams
  // whose frames come closer than their average.
  // The frame time comes from the file: a product beyond 64 bits is beyond any range.
  const std::int64_t steps = std::int64_t(frameStep) - 1;
  if (frameTime > std::numeric_limits<std::int64_t>::max() / steps) return true;
  const std::int64_t needed = steps * frameTime;  // 100-ns units
  // rangeMs * 10000 turns milliseconds into the same 100-ns units.
  return needed / 2 >= rangeMs * 10000;
}

std::string NoFrameInRangeText(int frameStep) {
  return "The marked range is too short for Frame Step " + std::to_string(frameStep) +
         ": no frame of it would be taken. Mark a longer range or type a smaller Frame Step.";
}

// The text for a job that ended without a frame, while NoFrameInRangeText refuses a range before
// the job starts.
std::string NoFrameCapturedText(int frameStep) {
  return "No frame was taken from the marked range at Frame Step " + std::to_string(frameStep) +
         ", so no GIF was written. Mark a longer range or type a smaller Frame Step.";
}

}  // namespace clipsmith

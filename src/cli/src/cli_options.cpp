/*
 * Turns the argument list into a TCliOptions and reports the first problem as a message; it also
 * builds the help text, the one-line progress report and the reason a path is not a regular file.
 * ParseCommandLine walks the arguments once, takes option values through its value lambda, and
 * checks each number with ClassifyDigits over ParseDigits and AllDigits, times with ParseTimeUpTo
 * and sizes with ParseByteSize. Once the walk is done, the count of names is checked for the mode
 * the flags chose. ProgressLine formats its counts with Clock and MediaTime.
 */
#include "cli/cli_options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cfenv>
#include <cstdio>
#include <charconv>
#include <cmath>
#include <limits>

namespace clipsmith {

namespace {

// An empty string is false, and only ASCII 0 to 9 pass, so signs, spaces and '+' are refused
// before std::from_chars, which would take a leading minus.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Leading zeros are accepted ("007" gives 7). Digits too many for int64 make from_chars report an
// error, so they give nullopt just as a value above max does.
std::optional<std::int64_t> ParseDigits(std::string_view s, std::int64_t max) {
  if (!AllDigits(s)) return std::nullopt;
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v > max) return std::nullopt;
  return v;
}

// Digits that are well formed but too large are out of range, not malformed.
enum class TNumber { Ok, Malformed, OutOfRange };
// Only text that is not all digits counts as malformed; digits that overflow int64, or fall
// outside min..max, are OutOfRange. Example: "0" with min 1 is OutOfRange. v is written only on
// Ok.
TNumber ClassifyDigits(std::string_view s, std::int64_t min, std::int64_t max, std::int64_t& v) {
  if (!AllDigits(s)) return TNumber::Malformed;
  auto parsed = ParseDigits(s, std::numeric_limits<std::int64_t>::max());
  if (!parsed || *parsed < min || *parsed > max) return TNumber::OutOfRange;
  v = *parsed;
  return TNumber::Ok;
}

// Gives "0..65535" and the like, for the range messages.
std::string Range(std::int64_t min, std::int64_t max) { return std::to_string(min) + ".." + std::to_string(max); }

// Fraction digits after a decimal point, as milliseconds (at most three digits).
std::optional<std::int64_t> ParseMillis(std::string_view s) {
  // Four or more digits are refused, so "1.2345" is a malformed time rather than being rounded.
  if (s.empty() || s.size() > 3 || !AllDigits(s)) return std::nullopt;
  // The dereference holds because at most three digits can never exceed 999.
  std::int64_t v = *ParseDigits(s, 999);
  // Pads to thousandths: "5" is 500 ms, "05" is 50 ms, "123" is 123 ms.
  for (std::size_t i = s.size(); i < 3; ++i) v *= 10;
  return v;
}

// Always yields at least one part and keeps empty pieces: "1,,2" gives "1", "" and "2", and ""
// gives a single empty part, which AllDigits later refuses.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t p = s.find(sep, start);
    parts.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return parts;
}

}  // namespace

// 3,600,000 seconds, that is 1000 hours; ParseTime and the out-of-range message both use it.
constexpr std::int64_t kMaxSeconds = 1000LL * 3600;  // far beyond any video

namespace {

// Returns milliseconds. Example "1:02:03.5": the fraction "5" is 500 ms, and the fields 1, 02, 03
// fold to (1*60+2)*60+3 = 3723 s, so the result is 3723500. A trailing dot ("12.") is refused, and
// a second dot leaves a non-digit in the fraction, which ParseMillis refuses.
std::optional<std::int64_t> ParseTimeUpTo(std::string_view text, std::int64_t maxSeconds) {
  std::string_view whole = text, frac;
  if (auto dot = text.find('.'); dot != std::string_view::npos) {
    whole = text.substr(0, dot);
    frac = text.substr(dot + 1);
    if (frac.empty()) return std::nullopt;
  }
  std::int64_t ms = 0;
  if (!frac.empty()) {
    auto m = ParseMillis(frac);
    if (!m) return std::nullopt;
    ms = *m;
  }
  auto parts = Split(whole, ':');
  // Plain seconds, up to maxSeconds: "12.5" gives 12500.
  if (parts.size() == 1) {
    auto s = ParseDigits(parts[0], maxSeconds);
    if (!s) return std::nullopt;
    return *s * 1000 + ms;
  }
  if (parts.size() > 3) return std::nullopt;
  // MM:SS or HH:MM:SS: seconds (and minutes after hours) below 60, two digits
  std::int64_t total = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool first = i == 0;
    // Only the first field may have any length ("90:00" is 5400 s); the fields after it need
    // exactly two digits and at most 59.
    if (!first && parts[i].size() != 2) return std::nullopt;
    auto v = ParseDigits(parts[i], first ? maxSeconds : 59);
    if (!v) return std::nullopt;
    total = total * 60 + *v;
  }
  // Checked after folding, so a large first field times 60 or 3600 is still caught, as in
  // "999999:00:00".
  if (total > maxSeconds) return std::nullopt;
  return total * 1000 + ms;
}

}  // namespace

// The public form, capped at 1000 hours.
std::optional<std::int64_t> ParseTime(std::string_view text) { return ParseTimeUpTo(text, kMaxSeconds); }

// Leading digits and dots form the number, and the rest is the unit, matched case-sensitively:
// "1.5M" is 1500000 and "2KiB" is 2048, but "1m" and "1 M" are refused.
std::optional<std::uint64_t> ParseByteSize(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && ((text[n] >= '0' && text[n] <= '9') || text[n] == '.')) ++n;
  const std::string_view number = text.substr(0, n), unit = text.substr(n);
  std::uint64_t scale = 0;
  if (unit.empty()) {
    scale = 1;
  } else if (unit == "k" || unit == "K" || unit == "kB" || unit == "KB") {
    scale = 1000;
  } else if (unit == "M" || unit == "MB") {
    scale = 1000000;
  } else if (unit == "KiB") {
    scale = 1024;
  } else if (unit == "MiB") {
    scale = 1048576;
  } else {
    return std::nullopt;
  }
  // Whole and fraction digits as exact integers: 1.5M is 1500000 bytes, not a binary fraction
  // of it.
  const std::size_t dot = number.find('.');
  const std::string_view whole = number.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view() : number.substr(dot + 1);
  if (whole.empty() || !AllDigits(whole) || (dot != std::string_view::npos && !AllDigits(frac))) return std::nullopt;
  // A bare byte count may not have a fraction: "1.5" is refused, while "1.5k" is 1500.
  if (unit.empty() && dot != std::string_view::npos) return std::nullopt;  // no fractions of a byte
  constexpr std::uint64_t kMax = std::uint64_t(1) << 50;  // a petabyte: far beyond any GIF
  auto w = ParseDigits(whole, std::int64_t(kMax));
  if (!w) return std::nullopt;
  std::uint64_t bytes = std::uint64_t(*w) * scale;
  if (bytes > kMax) return std::nullopt;
  // The fraction, rounded down; digits past the ninth cannot reach a whole byte of a MiB.
  std::uint64_t part = 0, denominator = 1;
  // Only the first nine fraction digits count, so part stays below 10^9 and part*scale fits in 64
  // bits. Example "1.5MiB": part 5, denominator 10, 5*1048576/10 = 524288, total 1572864.
  for (char c : frac.substr(0, 9)) {
    part = part * 10 + std::uint64_t(c - '0');
    denominator *= 10;
  }
  bytes += part * scale / denominator;
  // Zero is refused, whether written as "0" or as a fraction that rounds down to nothing
  // ("0.0001k" gives 1000/10000 = 0).
  if (bytes < 1 || bytes > kMax) return std::nullopt;
  return bytes;
}

// The defaults shown come from TOptionDefaults, so the text follows them.
std::string UsageText() {
  return "Usage: clipsmith-cli [options] INPUT OUTPUT.gif\n"
         "       clipsmith-cli --estimate [options] INPUT\n"
         "       clipsmith-cli --info INPUT\n"
         "  --start TIME      start mark (default 0)\n"
         "  --end TIME        end mark (default: the end of the video)\n"
         "  --step N          frame step, as the Frame Step field (default " +
         std::to_string(TOptionDefaults::FrameStep) + "; 0 and 1 take every frame)\n"
         "  --crop X,Y,W,H    crop rectangle in source pixels (default: none)\n"
         "  --size WxH        output size; \"Wx\" or \"xH\" keeps the proportions of the crop or the source\n"
         "  --loop N          loop count as the Loop field, 0 = forever (default " +
         std::to_string(TOptionDefaults::Loops) + ")\n"
         "  --delay MS        frame delay in milliseconds (default " + std::to_string(TOptionDefaults::Delay) + ")\n"
         "  --gray            a GIF of 256 greys, as the \"256 grayscale GIF image\" box\n"
         "  --optimize        write only what changes from frame to frame: the same picture, smaller\n"
         "  --quality N       1..100: a smaller GIF, closer to the video as N grows (frames written as\n"
         "                    what changes, with their own palettes and dithering); default: off\n"
         "  --max-size SIZE   at most SIZE bytes: the GIF is scaled down, keeping its proportions, until it\n"
         "                    fits; SIZE is bytes or a number with k/kB or M/MB (1000, 1000000) or KiB/MiB\n"
         "  --estimate        print the exact size in bytes of the GIF these options make; write nothing\n"
         "  --preview         also write the HTML preview page and open it in the browser\n"
         "  --no-open         with --preview: write the page, print its path, open nothing\n"
         "  -q, --quiet       no progress line (it is shown only when standard error is a terminal)\n"
         "  -h, --help        this text\n"
         "  --version         the program's version\n"
         "  --info            with INPUT alone: print its frame size, duration and frame rate\n"
         "  --                ends the options: every argument after it is a file name\n"
         "TIME is seconds (12, 12.5) or [HH:]MM:SS[.mmm]. --loop takes 0..65536 and --delay 0..655359,\n"
         "what the GIF's 16-bit fields hold.\n";
}

// Returns "" on success, else the message for the first problem. out is reset first, so nothing
// from an earlier call survives. Options may sit between the names, and a repeated option
// overrides the earlier one.
std::string ParseCommandLine(const std::vector<std::string>& args, TCliOptions& out) {
  out = TCliOptions{};
  std::vector<std::string> positional;
  constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnded) {
      positional.push_back(a);
      continue;
    }
    // The next argument is taken as the value even when it starts with '-', so "--start --end"
    // reads "--end" as a time.
    auto value = [&](std::string& v) -> std::string {
      if (i + 1 >= args.size()) return "option " + a + " needs a value";
      v = args[++i];
      return "";
    };
    std::string v, err;
    // After "--", every argument is a name, even one starting with '-'.
    if (a == "--") {
      optionsEnded = true;
    } else if (a == "-h" || a == "--help") {
      out.Help = true;
    } else if (a == "--version") {
      out.Version = true;
    } else if (a == "--info") {
      out.Info = true;
    } else if (a == "--preview") {
      out.Preview = true;
    } else if (a == "--no-open") {
      out.NoOpen = true;
    } else if (a == "--optimize") {
      out.Optimize = true;
    } else if (a == "--quality") {
      if (!(err = value(v)).empty()) return err;
      std::int64_t n = 0;
      switch (ClassifyDigits(v, 1, 100, n)) {
        case TNumber::Malformed:
          return "malformed number for --quality: \"" + v + "\"";
        case TNumber::OutOfRange:
          return "value out of range for --quality: \"" + v + "\" (must lie in 1..100)";
        case TNumber::Ok:
          break;
      }
      out.Quality = int(n);
    } else if (a == "--estimate") {
      out.Estimate = true;
    } else if (a == "--max-size") {
      if (!(err = value(v)).empty()) return err;
      out.MaxSize = ParseByteSize(v);
      if (!out.MaxSize)
        return "malformed size for --max-size: \"" + v + "\" (bytes, or a number with k, kB, M, MB, KiB or MiB)";
    } else if (a == "--gray" || a == "--grey") {
      out.Gray = true;
    } else if (a == "-q" || a == "--quiet") {
      out.Quiet = true;
    } else if (a == "--start" || a == "--end") {
      if (!(err = value(v)).empty()) return err;
      auto t = ParseTime(v);
      // Reparsing with a far larger bound separates well-formed but too long times from malformed
      // text. The bound is divided so that the conversion to milliseconds still fits in int64.
      if (!t && ParseTimeUpTo(v, std::numeric_limits<std::int64_t>::max() / 3600000 / 2))
        return "time out of range for " + a + ": \"" + v + "\" (at most " + std::to_string(kMaxSeconds / 3600) +
               " hours)";
      if (!t) return "malformed time for " + a + ": \"" + v + "\"";
      if (a == "--start") {
        out.StartMs = *t;
      } else {
        out.EndMs = *t;
      }
    } else if (a == "--step" || a == "--loop" || a == "--delay") {
      if (!(err = value(v)).empty()) return err;
      // The loop count is stored less one (0 stays "forever"), the delay in hundredths of a
      // second, both in 16 bits.
      const std::int64_t max = a == "--loop" ? kMaxLoops : a == "--delay" ? kMaxDelayMs : kIntMax;
      std::int64_t n = 0;
      switch (ClassifyDigits(v, 0, max, n)) {
        case TNumber::Malformed:
          return "malformed number for " + a + ": \"" + v + "\"";
        case TNumber::OutOfRange:
          return "value out of range for " + a + ": \"" + v + "\" (must lie in " + Range(0, max) + ")";
        case TNumber::Ok:
          break;
      }
      (a == "--step" ? out.Step : a == "--loop" ? out.Loop : out.Delay) = int(n);
    } else if (a == "--crop") {
      if (!(err = value(v)).empty()) return err;
      auto parts = Split(v, ',');
      if (parts.size() != 4) return "malformed crop rectangle \"" + v + "\": expected X,Y,W,H";
      std::int64_t n[4];
      // Every field is checked for digits first, so "1,x,99999,2" reports malformed rather than
      // out of range.
      for (int k = 0; k < 4; ++k)
        if (!AllDigits(parts[std::size_t(k)])) return "malformed crop rectangle \"" + v + "\": expected X,Y,W,H";
      for (int k = 0; k < 4; ++k) {
        const bool side = k >= 2;
        // X and Y take 0..INT_MAX and W and H take 1..kMaxSide; the first field that fails picks
        // the message.
        if (ClassifyDigits(parts[std::size_t(k)], side ? 1 : 0, side ? kMaxSide : kIntMax, n[k]) != TNumber::Ok)
          return side ? "crop width and height out of range: \"" + v + "\" (must lie in 1..65535)"
                      : "crop position out of range: \"" + v + "\" (must lie in " + Range(0, kIntMax) + ")";
      }
      out.Crop = true;
      out.CropX = int(n[0]), out.CropY = int(n[1]), out.CropW = int(n[2]), out.CropH = int(n[3]);
    } else if (a == "--size") {
      if (!(err = value(v)).empty()) return err;
      auto x = v.find('x');
      // Exactly one lowercase 'x' is needed: "640X480" and "1x2x3" are malformed, while "640x"
      // gives a width alone.
      if (x == std::string::npos || v.find('x', x + 1) != std::string::npos)
        return "malformed size \"" + v + "\": expected WxH, Wx or xH";
      std::string_view w = std::string_view(v).substr(0, x), h = std::string_view(v).substr(x + 1);
      // A bare "x" has neither side.
      if (w.empty() && h.empty()) return "malformed size \"" + v + "\": expected WxH, Wx or xH";
      // Cleared so that "--size 640x480 --size x200" leaves only the height.
      out.SizeW.reset();
      out.SizeH.reset();
      for (auto [text, slot] : {std::pair{w, &out.SizeW}, std::pair{h, &out.SizeH}}) {
        if (text.empty()) continue;
        std::int64_t d = 0;
        switch (ClassifyDigits(text, 1, kMaxSide, d)) {
          case TNumber::Malformed:
            return "malformed size \"" + v + "\": expected WxH, Wx or xH";
          case TNumber::OutOfRange:
            return "size out of range: \"" + v + "\" (must lie in 1..65535)";
          case TNumber::Ok:
            break;
        }
        *slot = int(d);
      }
      out.Resize = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option " + a;
    } else {
      positional.push_back(a);
    }
  }
  // Help and version skip the checks on names and marks.
  if (out.Help || out.Version) return "";
  if (out.Info) {
    // With --info, a second name is an error and not ignored.
    if (positional.size() != 1) return "--info takes exactly one INPUT";
    out.Input = positional[0];
    if (out.Input.empty()) return "the input name is empty";
    return "";
  }
  if (out.Estimate) {
    if (positional.size() != 1) return "--estimate takes exactly one INPUT and writes nothing";
    if (out.Preview || out.NoOpen) return "--estimate writes no GIF to preview";
    out.Input = positional[0];
    if (out.Input.empty()) return "the input name is empty";
    // This only compares the two times given; how they fit the video's length is checked once the
    // file is loaded.
    if (out.EndMs && *out.EndMs <= out.StartMs) return "the end mark must come after the start mark";
    return "";
  }
  if (positional.size() != 2) return "expected INPUT and OUTPUT.gif";
  out.Input = positional[0];
  out.Output = positional[1];
  if (out.Input.empty()) return "the input name is empty";
  if (out.Output.empty()) return "the output name is empty";
  if (out.EndMs && *out.EndMs <= out.StartMs) return "the end mark must come after the start mark";
  // --no-open means nothing without --preview, so it is refused.
  if (out.NoOpen && !out.Preview) return "--no-open needs --preview";
  return "";
}

// Returns "" when no crop is set or when the rectangle overlaps the frame, even partly; otherwise
// it returns CropOutsideText's message.
std::string CheckCropInFrame(const TCliOptions& options, int frameWidth, int frameHeight) {
  // A rectangle partly outside keeps the black border the window gives it; one with no pixel of
  // the frame in it would only be black.
  if (!options.Crop ||
      !CropWhollyOutside(options.CropX, options.CropY, options.CropW, options.CropH, frameWidth, frameHeight))
    return "";
  return CropOutsideText(options.CropX, options.CropY, options.CropW, options.CropH, frameWidth, frameHeight);
}

namespace {

// !(seconds >= 0) also catches NaN; that, negatives and values over 1e8 give the placeholder.
// Rounds to the nearest second (59.6 gives "00:01:00"), and hours do not wrap past 24.
std::string Clock(double seconds) {
  if (!(seconds >= 0) || seconds > 1e8) return "--:--:--";
  auto s = std::int64_t(seconds + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  return buf;
}

// Negative times show as zero; 3723500 gives "01:02:03.500".
std::string MediaTime(std::int64_t ms) {
  if (ms < 0) ms = 0;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return buf;
}

}  // namespace

// done is the share of the marked stretch already passed, and the time left is
// elapsed*(1-done)/done. Example: 25% after 10 s gives 30 s, "00:00:30". An empty or reversed
// stretch leaves done at 0 and shows the placeholder.
std::string ProgressLine(const TProgress& p) {
  double done = 0;
  if (p.EndMs > p.StartMs) done = double(p.PositionMs - p.StartMs) / double(p.EndMs - p.StartMs);
  // The position may lie before the start mark or past the end mark, so the share is kept within
  // 0..1.
  done = std::clamp(done, 0.0, 1.0);
  std::string left = done > 0 ? Clock(p.ElapsedSeconds * (1 - done) / done) : "--:--:--";
  char buf[220];
  // The prefix appears only when Pass is above zero.
  const std::string pass = p.Pass > 0 ? "pass " + std::to_string(p.Pass) + ": " : std::string();
  // snprintf cuts off a line longer than the buffer instead of overflowing it.
  std::snprintf(buf, sizeof buf, "%s%3d%%  %d frames  %s / %s  elapsed %s  left %s", pass.c_str(), int(done * 100), p.Frames,
                MediaTime(p.PositionMs).c_str(), MediaTime(p.DurationMs).c_str(), Clock(p.ElapsedSeconds).c_str(),
                left.c_str());
  return buf;
}

// "" means a regular file. stat follows symbolic links, so a link to a regular file passes. When
// stat fails, the message is the strerror text for errno, such as "No such file or directory".
std::string NotAVideoFileReason(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return "is a folder, not a video file";
  if (S_ISFIFO(st.st_mode)) return "is a FIFO (named pipe), not a regular file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a regular file";
  if (S_ISSOCK(st.st_mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

}  // namespace clipsmith

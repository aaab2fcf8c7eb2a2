// The window and clipsmith-cli run the same job: for the same clip, marks and option values the
// two write the same bytes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "form_harness.h"

using namespace clipsmith;
using namespace clipsmith::apptest;

namespace {

// Wraps a string in single quotes for the shell that std::system runs, each embedded quote
// becoming '\'' (close, escaped quote, reopen), so "it's" becomes 'it'\''s' and a path with spaces
// reaches the command line as one argument.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

TEST(WindowAndCli, SameOptionsSameBytes) {
  struct Case {
    const char* Label;
    // The window: marks in seek-bar units, then the fields as the user fills them in.
    int SelStart, SelEnd;
    // The step as the user types it; the case with "0" gives the command line --step 0 as well.
    const char* Step;
    bool Crop;
    // The crop rectangle, typed only when Crop is set; the command line takes the same four
    // numbers as --crop X,Y,W,H.
    int X, Y, W, H;
    bool Resize;
    int GifW, GifH;
    const char* Loops;
    const char* Delay;
    bool Gray;
    // The command line's options for the same.
    std::vector<std::string> Options;
  };
  // Marks convert to command-line seconds at 100 seek-bar units a second: marks 30 and 120 become
  // --start 0.3 and --end 1.2, and 40 and 100 become 0.4 and 1.
  const Case cases[] = {
      {"defaults", 0, 200, "2", false, 0, 0, 64, 48, false, 64, 48, "0", "100", false, {}},
      {"range and step 3", 30, 120, "3", false, 0, 0, 64, 48, false, 64, 48, "2", "70", false,
       {"--start", "0.3", "--end", "1.2", "--step", "3", "--loop", "2", "--delay", "70"}},
      {"crop", 40, 100, "1", true, 8, 4, 40, 30, false, 64, 48, "0", "100", false,
       {"--start", "0.4", "--end", "1", "--step", "1", "--crop", "8,4,40,30"}},
      {"crop and size", 0, 80, "0", true, 50, 30, 30, 30, true, 17, 23, "1", "40", false,
       {"--end", "0.8", "--step", "0", "--crop", "50,30,30,30", "--size", "17x23", "--loop", "1", "--delay", "40"}},
      {"size", 100, 200, "2", false, 0, 0, 64, 48, true, 96, 72, "0", "100", false, {"--start", "1", "--size", "96x72"}},
      {"grey", 30, 120, "3", false, 0, 0, 64, 48, false, 64, 48, "0", "100", true,
       {"--start", "0.3", "--end", "1.2", "--step", "3", "--gray"}},
      {"grey, crop and size", 0, 80, "2", true, 8, 4, 40, 30, true, 20, 15, "0", "100", true,
       {"--end", "0.8", "--crop", "8,4,40,30", "--size", "20x15", "--gray"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    TFormHarness h;
    h.Load(kLosslessClip);
    h.Marks(c.SelStart, c.SelEnd);
    h.SetText(h.Form.EditStep, c.Step);
    h.Check(h.Form.CheckBoxCrop, c.Crop);
    // The crop and size fields are filled only when their box is checked; otherwise they keep what
    // the window already holds.
    if (c.Crop) {
      h.SetText(h.Form.EditLeft, std::to_string(c.X));
      h.SetText(h.Form.EditTop, std::to_string(c.Y));
      h.SetText(h.Form.EditCropW, std::to_string(c.W));
      h.SetText(h.Form.EditCropH, std::to_string(c.H));
    }
    h.Check(h.Form.CheckboxResize, c.Resize);
    if (c.Resize) {
      h.SetText(h.Form.EditGIFW, std::to_string(c.GifW));
      h.SetText(h.Form.EditGIFH, std::to_string(c.GifH));
    }
    h.SetText(h.Form.EditLooping, c.Loops);
    h.SetText(h.Form.EditDelay, c.Delay);
    h.Check(h.Form.CheckBoxGray, c.Gray);
    ASSERT_TRUE(h.MakeGif());
    // A true result alone is not enough: any error or report fails the case before the command
    // line runs.
    ASSERT_TRUE(h.Errors.empty() && h.Reported.empty());
    const std::vector<std::uint8_t> window = ReadBytes(h.Out / "out.gif");
    // The 100-byte floor rejects a nearly empty file, which an equally empty command-line result
    // could otherwise match.
    ASSERT_GT(window.size(), 100u);

    // The display variables are unset so the command line runs with no display to reach.
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Quote(CLIPSMITH_CLI) + " -q";
    for (const auto& o : c.Options) cmd += " " + Quote(o);
    // "--" ends the options, so the clip and output paths are taken as names even if they begin
    // with a dash; all output is discarded.
    cmd += " -- " + Quote(ClipPath(kLosslessClip)) + " " + Quote(h.Out / "cli.gif") + " >/dev/null 2>&1 </dev/null";
    const int status = std::system(cmd.c_str());
    // std::system returns a wait status: WIFEXITED rules out death by a signal and WEXITSTATUS 0
    // means success. The command is printed on failure.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
    EXPECT_TRUE(ReadBytes(h.Out / "cli.gif") == window) << "the command line wrote other bytes than the window";
  }
}

// With a size limit as well: the window's Make GIF and clipsmith-cli --max-size search alike and
// write the same GIF, within the limit.
TEST(WindowAndCli, SameLimitSameBytes) {
  struct Case {
    const char* Label;
    // The limit in kilobytes as typed into the window; the check below multiplies by 1000, so
    // "100" allows 100000 bytes, matching --max-size 100k.
    const char* MaxSizeKB;
    bool Optimize;
    std::vector<std::string> Options;
  };
  const Case cases[] = {
      {"a sixth", "100", false, {"--end", "2", "--max-size", "100k"}},
      {"optimized, a third", "200", true, {"--end", "2", "--max-size", "200k", "--optimize"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    TFormHarness h;
    h.Load(kWindowClip);
    // Marks 0..200 correspond to --end 2 at 100 units a second; a start mark of 0 needs no
    // --start.
    h.Marks(0, 200);
    h.Check(h.Form.CheckBoxOptimize, c.Optimize);
    h.SetText(h.Form.EditMaxSize, c.MaxSizeKB);
    ASSERT_TRUE(h.MakeGif());
    ASSERT_TRUE(h.Errors.empty() && h.Reported.empty());
    const std::vector<std::uint8_t> window = ReadBytes(h.Out / "out.gif");
    ASSERT_GT(window.size(), 1000u);
    EXPECT_LE(window.size(), std::stoul(c.MaxSizeKB) * 1000);
    ASSERT_TRUE(h.Form.Job.FittedSize().has_value());
    // A fitted width below the clip's 320 pixels shows the search had to shrink the frames to meet
    // the limit.
    EXPECT_LT(h.Form.Job.FittedSize()->Width, 320);

    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Quote(CLIPSMITH_CLI) + " -q";
    for (const auto& o : c.Options) cmd += " " + Quote(o);
    cmd += " -- " + Quote(ClipPath(kWindowClip)) + " " + Quote(h.Out / "cli.gif") + " >/dev/null 2>&1 </dev/null";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
    // Equal bytes show the command line's --max-size search reached the same size and encoding as
    // the window's.
    EXPECT_TRUE(ReadBytes(h.Out / "cli.gif") == window) << "the command line wrote other bytes than the window";
  }
}

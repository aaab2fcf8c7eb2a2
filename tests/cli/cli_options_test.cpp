/*
 * Checks the command-line layer. ParseTime turns clock-style text into milliseconds,
 * ProportionalSize scales one side of a frame, and ParseByteSize reads the --max-size text.
 * ParseCommandLine fills a TCliOptions and returns an error message, which is empty on success;
 * CheckCropInFrame then tests a parsed crop against a real frame. ProgressLine formats a progress
 * state, and NotAVideoFileReason vets an input path. Several tests reuse one TCliOptions across
 * parses, so they also show that a parse resets what an earlier parse set.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/cli_options.h"

using namespace clipsmith;

// Seconds take up to three decimals, and clock forms are MM:SS or H:MM:SS. Decimals are place
// values, not a count: "12.05" is 12050 ms, and "1:15.250" is 60 s + 15 s + 250 ms = 75250.
TEST(CliTime, Forms) {
  struct Case { const char* text; std::int64_t ms; };
  for (auto c : {Case{"0", 0}, Case{"12", 12000}, Case{"12.5", 12500}, Case{"12.05", 12050}, Case{"0.001", 1},
                 Case{"01:15", 75000}, Case{"1:15.250", 75250}, Case{"00:01:15.250", 75250}, Case{"2:00:00", 7200000},
                 Case{"90", 90000}})
    EXPECT_EQ(ParseTime(c.text), c.ms) << c.text;
  // Each of these must give an empty optional: a bare or trailing dot, a fourth decimal, a
  // one-digit field after a colon, 60 in a later field, four fields, a sign, a comma, a leading
  // space, or an exponent.
  for (const char* bad : {"", "x", "-1", "1.", ".5", "1.2345", "1:2", "1:60", "1:00:60", "1:2:3:4", "1,5", " 1", "1e3"})
    EXPECT_FALSE(ParseTime(bad).has_value()) << bad;
}

// The expected values match a * c / b rounded half to even: 320 * 480 / 640 = 240, and 100 * 640 /
// 480 = 133.33 gives 133.
TEST(CliProportionalSize, RoundsHalfToEven) {
  EXPECT_EQ(ProportionalSize(320, 640, 480), 240);
  EXPECT_EQ(ProportionalSize(100, 480, 640), 133);  // 133.33
  EXPECT_EQ(ProportionalSize(1, 2, 1), 0);          // 0.5 to even
  EXPECT_EQ(ProportionalSize(3, 2, 1), 2);          // 1.5 to even
  // A zero second argument would divide by zero, so no size comes back.
  EXPECT_EQ(ProportionalSize(5, 0, 1), std::nullopt);
}

// "--size x100" sets only the height, so SizeW stays empty. "00:03" reads as 3000 ms and "1.5" as
// 1500 ms.
TEST(CliCommandLine, Accepted) {
  TCliOptions o;
  ASSERT_EQ(ParseCommandLine({"--start", "1.5", "--end", "00:03", "--step", "3", "--crop", "10,20,30,40", "--size",
                              "x100", "--loop", "2", "--delay", "50", "-q", "in.mp4", "out"},
                             o),
            "");
  EXPECT_EQ(o.Input, "in.mp4");
  EXPECT_EQ(o.Output, "out");
  EXPECT_EQ(o.StartMs, 1500);
  EXPECT_EQ(o.EndMs, 3000);
  EXPECT_EQ(o.Step, 3);
  EXPECT_TRUE(o.Crop);
  EXPECT_EQ(o.CropW, 30);
  EXPECT_TRUE(o.Resize);
  EXPECT_FALSE(o.SizeW.has_value());
  EXPECT_EQ(o.SizeH, 100);
  EXPECT_EQ(o.Loop, 2);
  EXPECT_EQ(o.Delay, 50);
  EXPECT_TRUE(o.Quiet);

  // The same o is reused here; step 2, loop 0 and delay 100 come back, and Crop, Resize and EndMs
  // are cleared, so values from the previous call do not leak through.
  ASSERT_EQ(ParseCommandLine({"a.mkv", "b.gif"}, o), "");
  EXPECT_EQ(o.Step, 2);
  EXPECT_EQ(o.Loop, 0);
  EXPECT_EQ(o.Delay, 100);
  EXPECT_FALSE(o.Crop);
  EXPECT_FALSE(o.Resize);
  EXPECT_FALSE(o.EndMs.has_value());
  EXPECT_FALSE(o.Gray);
  // --grey is taken as a second spelling of --gray.
  for (const char* gray : {"--gray", "--grey"}) {
    TCliOptions g;
    ASSERT_EQ(ParseCommandLine({gray, "a.mkv", "b.gif"}, g), "");
    EXPECT_TRUE(g.Gray);
  }

  // Without --quality the field stays 0, a value that --quality itself refuses (its range is
  // 1..100).
  ASSERT_EQ(ParseCommandLine({"--info", "a.mkv"}, o), "");
  EXPECT_TRUE(o.Info);
  EXPECT_EQ(o.Quality, 0);
  for (const char* q : {"1", "64", "100"}) {
    ASSERT_EQ(ParseCommandLine({"--quality", q, "a.mkv", "b.gif"}, o), "");
    EXPECT_EQ(o.Quality, std::stoi(q));
  }
  ASSERT_EQ(ParseCommandLine({"--size", "320x240", "--preview", "--no-open", "a", "b"}, o), "");
  EXPECT_EQ(o.SizeW, 320);
  EXPECT_EQ(o.SizeH, 240);
}

// Each case checks only that the message contains its fragment. 99999999999 is reported as out of
// range rather than malformed, while a 20-digit --end is malformed. The upper bounds 65536 and
// 655359 are the largest values accepted.
TEST(CliCommandLine, UsageErrorsNameTheProblem) {
  struct Case { std::vector<std::string> args; const char* contains; };
  const Case cases[] = {
      {{"--bogus", "a", "b"}, "unknown option --bogus"},
      {{"--step", "x2", "a", "b"}, "malformed number for --step"},
      {{"--delay", "-5", "a", "b"}, "malformed number for --delay"},
      {{"--loop", "99999999999", "a", "b"}, "value out of range for --loop: \"99999999999\" (must lie in 0..65536)"},
      // What the GIF's 16-bit fields cannot hold is refused, not wrapped.
      {{"--loop", "65537", "a", "b"}, "value out of range for --loop: \"65537\" (must lie in 0..65536)"},
      {{"--loop", "70000", "a", "b"}, "out of range"},
      {{"--delay", "655360", "a", "b"}, "value out of range for --delay: \"655360\" (must lie in 0..655359)"},
      {{"--step", "2147483648", "a", "b"}, "value out of range for --step"},
      {{"--loop", "6x", "a", "b"}, "malformed number for --loop"},
      {{"--quality", "0", "a", "b"}, "value out of range for --quality: \"0\" (must lie in 1..100)"},
      {{"--quality", "101", "a", "b"}, "value out of range for --quality: \"101\" (must lie in 1..100)"},
      {{"--quality", "high", "a", "b"}, "malformed number for --quality: \"high\""},
      {{"--quality"}, "option --quality needs a value"},
      {{"--crop", "0,0,0,10", "a", "b"}, "crop width and height out of range"},
      {{"--crop", "99999999999,0,5,5", "a", "b"}, "crop position out of range"},
      {{"--crop", "0,0,a,5", "a", "b"}, "malformed crop rectangle"},
      {{"--size", "70000x", "a", "b"}, "size out of range: \"70000x\" (must lie in 1..65535)"},
      {{"--size", "ax5", "a", "b"}, "malformed size"},
      {{"a", ""}, "the output name is empty"},
      {{"", "b.gif"}, "the input name is empty"},
      {{"--info", ""}, "the input name is empty"},
      {{"--", "-a"}, "expected INPUT and OUTPUT.gif"},
      {{"--start", "1:75", "a", "b"}, "malformed time for --start"},
      {{"--start", "3600001", "a", "b"}, "time out of range for --start: \"3600001\" (at most 1000 hours)"},
      {{"--end", "1000:00:01", "a", "b"}, "time out of range for --end"},
      {{"--end", "99999999999999999999", "a", "b"}, "malformed time for --end"},
      {{"--crop", "1,2,3", "a", "b"}, "expected X,Y,W,H"},
      {{"--crop", "0,0,0,10", "a", "b"}, "1..65535"},
      {{"--crop", "0,0,70000,10", "a", "b"}, "1..65535"},
      {{"--size", "x", "a", "b"}, "malformed size"},
      {{"--size", "0x10", "a", "b"}, "1..65535"},
      {{"--start", "5", "--end", "5", "a", "b"}, "end mark must come after the start mark"},
      {{"a"}, "expected INPUT and OUTPUT.gif"},
      {{"--info"}, "--info takes exactly one INPUT"},
      {{"--end"}, "option --end needs a value"},
      {{"--no-open", "a", "b"}, "--no-open needs --preview"},
  };
  // A fresh TCliOptions for each case keeps one case's values out of the next.
  for (const auto& c : cases) {
    TCliOptions o;
    std::string err = ParseCommandLine(c.args, o);
    EXPECT_NE(err.find(c.contains), std::string::npos) << "got \"" << err << "\"";
  }
}

// After "--" every word is a name, even if it starts with dashes; a second "--" becomes the input
// itself.
TEST(CliCommandLine, DoubleDashEndsTheOptions) {
  TCliOptions o;
  ASSERT_EQ(ParseCommandLine({"-q", "--", "-clip.mp4", "--out.gif"}, o), "");
  EXPECT_TRUE(o.Quiet);
  EXPECT_EQ(o.Input, "-clip.mp4");
  EXPECT_EQ(o.Output, "--out.gif");
  ASSERT_EQ(ParseCommandLine({"--", "--", "x.gif"}, o), "");
  EXPECT_EQ(o.Input, "--");
  // These are the largest loop and delay values, and they must pass.
  ASSERT_EQ(ParseCommandLine({"--loop", "65536", "--delay", "655359", "a", "b"}, o), "");
  EXPECT_EQ(o.Loop, 65536);
  EXPECT_EQ(o.Delay, 655359);
}

// A crop is accepted while at least one pixel overlaps the 320 x 240 frame: at 319,239 exactly one
// pixel remains. A crop starting at x = 320 or y = 240 is refused, and the message names both the
// rectangle and the frame.
TEST(CliCommandLine, CropMustTouchTheFrame) {
  struct Case {
    std::string crop;
    const char* message;  // "" when accepted
  };
  const Case cases[] = {
      {"0,0,50,50", ""},
      {"319,239,50,50", ""},  // one pixel inside; the rest is the black border
      {"300,200,500,500", ""},
      {"400,300,50,50", "the crop rectangle 400,300,50,50 lies wholly outside the 320 x 240 frame"},
      {"320,0,10,10", "the crop rectangle 320,0,10,10 lies wholly outside the 320 x 240 frame"},
      {"0,240,10,10", "the crop rectangle 0,240,10,10 lies wholly outside the 320 x 240 frame"},
  };
  for (const Case& c : cases) {
    TCliOptions o;
    // Parsing knows no frame size, so every rectangle here passes; only CheckCropInFrame can
    // refuse one.
    ASSERT_EQ(ParseCommandLine({"--crop", c.crop, "a", "b"}, o), "");
    EXPECT_EQ(CheckCropInFrame(o, 320, 240), c.message) << c.crop;
  }
  TCliOptions none;
  // Without --crop there is nothing to check, so the result is empty.
  EXPECT_EQ(CheckCropInFrame(none, 320, 240), "");
}

// By these cases, the percent is the share of the span from the first field to the second that the
// third has covered: (2000 - 1000) / (3000 - 1000) = 50%. The third field is shown against the
// fourth. Time left scales elapsed time by the share still to go: 3 s at 25% leaves 9 s. Zero
// elapsed or an empty span shows dashes, a position past the end is capped at 100%, and a seventh
// field adds a "pass N:" prefix.
TEST(CliProgress, LineShowsDoneFramesPositionElapsedAndLeft) {
  struct Case {
    TProgress p;
    const char* line;
  };
  const Case cases[] = {
      {{1000, 3000, 1000, 4000, 0, 0.0}, "  0%  0 frames  00:00:01.000 / 00:00:04.000  elapsed 00:00:00  left --:--:--"},
      {{1000, 3000, 2000, 4000, 25, 10.0}, " 50%  25 frames  00:00:02.000 / 00:00:04.000  elapsed 00:00:10  left 00:00:10"},
      {{0, 4000, 1000, 4000, 3, 3.0}, " 25%  3 frames  00:00:01.000 / 00:00:04.000  elapsed 00:00:03  left 00:00:09"},
      {{0, 4000, 4000, 4000, 9, 61.0}, "100%  9 frames  00:00:04.000 / 00:00:04.000  elapsed 00:01:01  left 00:00:00"},
      {{0, 4000, 5000, 4000, 9, 1.0}, "100%  9 frames  00:00:05.000 / 00:00:04.000  elapsed 00:00:01  left 00:00:00"},
      {{0, 0, 0, 0, 0, 0.0}, "  0%  0 frames  00:00:00.000 / 00:00:00.000  elapsed 00:00:00  left --:--:--"},
      {{0, 4000, 1000, 4000, 3, 3.0, 2}, "pass 2:  25%  3 frames  00:00:01.000 / 00:00:04.000  elapsed 00:00:03  left 00:00:09"},
  };
  // Exact comparison fixes the padding: the percent is right-aligned in three columns.
  for (const Case& c : cases) EXPECT_EQ(ProgressLine(c.p), c.line);
}

// A symlink to a regular file is accepted. A missing path gives the system's error text, and
// folders, FIFOs and devices each get their own reason.
TEST(CliInput, OnlyRegularFilesAreTaken) {
  // The process id in the folder name keeps runs that happen at the same time apart.
  std::string dir = ::testing::TempDir() + "cli_input_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/clip.mp4") << "x";
  std::filesystem::create_symlink(dir + "/clip.mp4", dir + "/link.mp4");
  ASSERT_EQ(::mkfifo((dir + "/fifo.mp4").c_str(), 0600), 0);
  struct Case { std::string path, reason; };
  for (const Case& c : {Case{dir + "/clip.mp4", ""}, Case{dir + "/link.mp4", ""},
                        Case{dir + "/missing.mp4", "No such file or directory"},
                        Case{dir, "is a folder, not a video file"},
                        Case{dir + "/fifo.mp4", "is a FIFO (named pipe), not a regular file"},
                        Case{"/dev/zero", "is a device, not a regular file"}})
    EXPECT_EQ(NotAVideoFileReason(c.path), c.reason) << c.path;
  std::filesystem::remove_all(dir);
}

// --max-size: bytes, or decimal thousands and millions (the smaller reading, safe under a
// service's limit), or binary KiB and MiB; whole bytes, rounded down.
TEST(CliByteSize, Forms) {
  struct Case {
    const char* Text;
    std::uint64_t Bytes;
  };
  // Decimal units multiply by 1000 and binary units by 1024, and the result is rounded down.
  // "2.0005k" is 2000.5, giving 2000; "1.5MiB" is 1.5 * 1048576 = 1572864; and the long MiB
  // fraction comes to about 129453.8, giving 129453.
  for (auto c : {Case{"1", 1}, Case{"262144", 262144}, Case{"10M", 10000000}, Case{"10MB", 10000000},
                 Case{"256k", 256000}, Case{"256K", 256000}, Case{"256kB", 256000}, Case{"1.5M", 1500000},
                 Case{"0.5k", 500}, Case{"2.0005k", 2000}, Case{"256KiB", 262144}, Case{"1MiB", 1048576},
                 Case{"1.5MiB", 1572864}, Case{"0.001k", 1}, Case{"0.1234567891234MiB", 129453}})
    EXPECT_EQ(ParseByteSize(c.Text), c.Bytes) << c.Text;
  // A result of zero bytes is refused, so "0.0001k" (0.1 byte) fails while "0.001k" gives 1.
  // Lowercase m, G, spaces, commas, a unit without a number, and a fraction with no unit are
  // refused too.
  for (const char* bad : {"", "0", "0k", "0.0001k", "M", "k", ".5M", "5.M", "1.5", "-1", "1e6", "10 M", "10m", "10mb",
                          "1G", "1,5M", "10MiBs", "99999999999999999999", "2000000000M"})
    EXPECT_FALSE(ParseByteSize(bad).has_value()) << bad;
}

TEST(CliCommandLine, EstimateAndMaxSize) {
  TCliOptions o;
  // --estimate takes one input and no output, so Output is left empty.
  ASSERT_EQ(ParseCommandLine({"--estimate", "--max-size", "5MiB", "--optimize", "in.mp4"}, o), "");
  EXPECT_TRUE(o.Estimate);
  EXPECT_EQ(o.MaxSize, 5242880u);
  EXPECT_EQ(o.Input, "in.mp4");
  EXPECT_TRUE(o.Output.empty());
  ASSERT_EQ(ParseCommandLine({"--max-size", "256k", "in.mp4", "out.gif"}, o), "");
  // The reused o gets Estimate reset when the flag is absent.
  EXPECT_FALSE(o.Estimate);
  EXPECT_EQ(o.MaxSize, 256000u);
  // An output name, --preview and --no-open each conflict with --estimate, since it writes no
  // file.
  EXPECT_EQ(ParseCommandLine({"--estimate", "in.mp4", "out.gif"}, o), "--estimate takes exactly one INPUT and writes nothing");
  EXPECT_EQ(ParseCommandLine({"--estimate", "--preview", "in.mp4"}, o), "--estimate writes no GIF to preview");
  EXPECT_EQ(ParseCommandLine({"--estimate", "--no-open", "in.mp4"}, o), "--estimate writes no GIF to preview");
  EXPECT_EQ(ParseCommandLine({"--estimate", "--end", "1", "--start", "2", "in.mp4"}, o),
            "the end mark must come after the start mark");
  EXPECT_EQ(ParseCommandLine({"--max-size", "10 MB", "in.mp4", "o.gif"}, o),
            "malformed size for --max-size: \"10 MB\" (bytes, or a number with k, kB, M, MB, KiB or MiB)");
  // Options are still read after the two names, so a trailing --max-size is missing its value.
  EXPECT_EQ(ParseCommandLine({"in.mp4", "o.gif", "--max-size"}, o), "option --max-size needs a value");
}

// The size figure below the options and the size limit: a background pass shows the size from
// the frames so far, then the exact size, which is the size of the file Make GIF writes; a change
// cancels the pass and the figure follows the new options; values the checks refuse give a reason
// and no pass; Make GIF with a limit writes a GIF within it, or nothing when nothing fits.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <filesystem>

#include "app/size_figure.h"
#include "form_harness.h"

using namespace clipsmith;
using namespace clipsmith::apptest;

namespace {

// A harness that records every text of the size figure, with the report behind it.
struct TFigureForm : TFormHarness {
  struct TSeen {
    std::string Text;
    std::optional<TSizeReport> Report;
  };
  std::vector<TSeen> Seen;

  TFigureForm() {
    Form.SizeFigure->OnShown = [this] {
      Seen.push_back({Form.LabelSizeFigure->text().toStdString(), Form.SizeFigure->Shown()});
    };
  }

  // The marks set with the mark buttons at these positions, as the user sets them.
  void MarkWithButtons(int start, int end) {
    Form.SeekToPosition(start);
    Form.TrackBar->SeekBarTimer();
    Form.BtnPlayerSMStartClick();
    Form.SeekToPosition(end);
    Form.TrackBar->SeekBarTimer();
    Form.BtnPlayerSMStopClick();
  }

  std::optional<TSizeReport> Shown() const { return Form.SizeFigure->Shown(); }
  bool ShowsExact() const { return Shown() && Shown()->Kind == TSizeReport::TKind::Exact; }
  bool WaitForExact() { return PumpUntil([this] { return ShowsExact(); }, 120000); }
  std::string Text() const { return Form.LabelSizeFigure->text().toStdString(); }
};

std::uint64_t FileSize(const std::string& path) { return std::uint64_t(std::filesystem::file_size(path)); }

}  // namespace

// The figure from the frames so far comes first, marked as approximate with how far the pass
// has got; the exact figure is the size of the file Make GIF then writes with the same values,
// and after Make GIF the figure is that file's size.
TEST(SizeFigure, ApproximateThenExactIsTheSizeMakeGifWrites) {
  TFigureForm h;
  h.Load(kLongLosslessClip);
  EXPECT_EQ(h.Text(), "");
  h.MarkWithButtons(40, 240);
  h.Check(h.Form.CheckBoxOptimize, true);
  ASSERT_TRUE(h.WaitForExact()) << h.Text();
  EXPECT_EQ(h.Form.SizeFigure->PassesStarted(), 1);

  // The approximate figures, each with its second line, all before the exact one.
  std::vector<TFigureForm::TSeen> approximate;
  for (const auto& s : h.Seen)
    if (s.Report && s.Report->Kind == TSizeReport::TKind::Approximate) approximate.push_back(s);
  ASSERT_FALSE(approximate.empty());
  EXPECT_EQ(h.Seen.back().Report->Kind, TSizeReport::TKind::Exact);
  for (const auto& s : approximate) {
    EXPECT_EQ(s.Text.rfind("\u2248 ", 0), 0u) << s.Text;
    EXPECT_NE(s.Text.find("\nfrom " + std::to_string(s.Report->Frames) + " of about "), std::string::npos) << s.Text;
    EXPECT_GT(s.Report->Bytes, 0u);
  }
  // Every second frame of 2 s at 25 a second, about.
  EXPECT_EQ(approximate.front().Report->ExpectedFrames, 25);
  const std::uint64_t exact = h.Shown()->Bytes;
  EXPECT_EQ(h.Text(), RoundedSize(exact) + " (" + GroupedDigits(exact) + " bytes)");

  ASSERT_TRUE(h.MakeGif());
  ASSERT_EQ(h.Ended, std::vector<bool>{true});
  EXPECT_EQ(FileSize(h.Out / "out.gif"), exact);
  const auto decoded = h.WrittenGif(h.Out / "out.gif");
  ASSERT_TRUE(decoded.Ok) << decoded.Error;
  EXPECT_EQ(decoded.Frames.size(), 24u);  // the frame at the end mark is not taken
  // Afterwards: the file's size, and no new pass for the same values.
  EXPECT_EQ(h.Shown()->Bytes, exact);
  PumpFor(TSizeFigure::kPauseMs * 2);
  EXPECT_EQ(h.Form.SizeFigure->PassesStarted(), 1);
}

// A change while the pass runs cancels it; the figure that stays is the new options' own, the
// size of the file Make GIF writes with them. Changes in quick succession start one pass.
TEST(SizeFigure, AChangeCancelsThePassAndTheFigureFollowsIt) {
  TFigureForm h;
  h.Load(kLongLosslessClip);
  h.MarkWithButtons(0, 800);
  bool changed = false;
  h.Form.SizeFigure->OnShown = [&] {
    h.Seen.push_back({h.Text(), h.Shown()});
    if (!changed && h.Shown() && h.Shown()->Kind == TSizeReport::TKind::Approximate) {
      changed = true;
      // Typed in as the user types: three changes within the pause, one pass.
      h.Later([&] {
        h.SetText(h.Form.EditStep, "");
        h.SetText(h.Form.EditStep, "5");
        h.SetText(h.Form.EditStep, "50");
      });
    }
  };
  ASSERT_TRUE(PumpUntil([&] { return changed && h.Form.SizeFigure->PassesStarted() == 2 && h.ShowsExact(); }, 120000))
      << h.Text();
  EXPECT_EQ(h.Form.SizeFigure->PassesStarted(), 2);
  EXPECT_EQ(h.Form.SizeFigure->PassesCancelled(), 1);
  // 8 s at every 50th frame, the one at the end mark not taken.
  EXPECT_EQ(h.Shown()->Frames, 3);
  const std::uint64_t figure = h.Shown()->Bytes;

  ASSERT_TRUE(h.MakeGif());
  ASSERT_EQ(h.Ended, std::vector<bool>{true});
  EXPECT_EQ(FileSize(h.Out / "out.gif"), figure);
}

// Values the checks refuse give a short reason and no pass; so does a field left empty. Without
// marks, or after another video is opened, the figure is empty; opening another video cancels
// the pass that ran.
TEST(SizeFigure, RefusedValuesGiveAReasonAndOpeningCancels) {
  TFigureForm h;
  h.Load(kWindowClip);
  h.MarkWithButtons(0, 100);
  ASSERT_TRUE(h.WaitForExact()) << h.Text();

  struct TCase {
    const char* Name;
    std::function<void()> Set, Undo;
    const char* Text;
  };
  const TCase cases[] = {
      {"crop 0 wide",
       [&] {
         h.Check(h.Form.CheckBoxCrop, true);
         h.SetText(h.Form.EditCropW, "0");
       },
       [&] {
         h.SetText(h.Form.EditCropW, "320");
         h.Check(h.Form.CheckBoxCrop, false);
       },
       "No size: The crop Width must lie in 1..65535 pixels, not 0"},
      {"delay beyond the GIF's field", [&] { h.SetText(h.Form.EditDelay, "700000"); },
       [&] { h.SetText(h.Form.EditDelay, "100"); },
       "No size: Frame Delay must lie in 0..655359 milliseconds, not 700000"},
      {"size field empty",
       [&] {
         h.Check(h.Form.CheckboxResize, true);
         h.SetText(h.Form.EditGIFW, "");
       },
       [&] {
         h.SetText(h.Form.EditGIFW, "320");
         h.Check(h.Form.CheckboxResize, false);
       },
       "No size: an option field is empty"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int passes = h.Form.SizeFigure->PassesStarted();
    c.Set();
    ASSERT_TRUE(PumpUntil([&] { return h.Text().rfind("No size: ", 0) == 0; }, 10000)) << h.Text();
    EXPECT_EQ(h.Text().rfind(c.Text, 0), 0u) << h.Text();
    EXPECT_FALSE(h.Shown().has_value());
    EXPECT_EQ(h.Form.SizeFigure->PassesStarted(), passes);
    c.Undo();
    // The same values as the last pass's: a new pass gives the same figure.
    ASSERT_TRUE(PumpUntil([&] { return h.ShowsExact(); }, 120000)) << h.Text();
  }
  EXPECT_TRUE(h.Reported.empty() && h.Errors.empty() && h.Warnings.empty());

  // Marks that give no range: no figure.
  h.MarkWithButtons(100, 100);
  ASSERT_TRUE(PumpUntil([&] { return h.Text().empty(); }, 10000)) << h.Text();

  // Opening another video while a pass runs: cancelled, the figure emptied.
  h.MarkWithButtons(0, 380);
  ASSERT_TRUE(PumpUntil([&] { return h.Text().find("working out") != std::string::npos || h.Shown(); }, 10000));
  const int cancelled = h.Form.SizeFigure->PassesCancelled();
  ASSERT_TRUE(h.Form.LoadVideoFile(ClipPath(kLosslessClip)));
  EXPECT_EQ(h.Form.SizeFigure->PassesCancelled(), cancelled + 1);
  EXPECT_EQ(h.Text(), "");
  PumpFor(TSizeFigure::kPauseMs * 2);
  EXPECT_EQ(h.Text(), "");
}

// With a limit in the field Make GIF writes a GIF within it, scaled down with its proportions
// kept, and the figure says at which size; the figure before says the options are over it. A
// limit nothing meets is refused with a message, nothing written.
TEST(SizeFigure, MakeGifKeepsWithinTheMaxSize) {
  TFigureForm h;
  h.Load(kWindowClip);
  h.MarkWithButtons(0, 200);
  ASSERT_TRUE(h.WaitForExact()) << h.Text();
  const std::uint64_t full = h.Shown()->Bytes;
  ASSERT_GT(full, 200000u);
  // Half the full size, in whole kilobytes.
  const std::uint64_t limitKB = full / 2 / 1000;
  h.SetText(h.Form.EditMaxSize, std::to_string(limitKB));
  ASSERT_TRUE(PumpUntil([&] { return h.Text().find("over the limit") != std::string::npos; }, 10000)) << h.Text();
  EXPECT_EQ(h.Text(), RoundedSize(full) + " (" + GroupedDigits(full) + " bytes)\nover the limit: Make GIF will scale down");
  // Only the line below the figure changed: no new pass.
  EXPECT_EQ(h.Form.SizeFigure->PassesStarted(), 1);

  h.Seen.clear();
  ASSERT_TRUE(h.MakeGif());
  ASSERT_EQ(h.Ended, std::vector<bool>{true});
  EXPECT_TRUE(h.Errors.empty() && h.Reported.empty());
  // While it searches, the figure says for what and how far.
  ASSERT_GE(h.Seen.size(), 3u);
  EXPECT_EQ(h.Seen[1].Text, "finding the size that fits in " + GroupedDigits(limitKB) + " KB\npass 1 of at most 3");
  EXPECT_EQ(h.Seen[2].Text.rfind("finding the size that fits in", 0), 0u) << h.Seen[2].Text;
  const std::uint64_t written = FileSize(h.Out / "out.gif");
  EXPECT_LE(written, limitKB * 1000);
  EXPECT_GT(written, limitKB * 1000 * 8 / 10);
  const auto decoded = h.WrittenGif(h.Out / "out.gif");
  ASSERT_TRUE(decoded.Ok) << decoded.Error;
  EXPECT_EQ(decoded.Frames.size(), 24u);  // every second frame of 2 s at 25 a second, less the end's
  ASSERT_LT(decoded.ScreenWidth, 320);
  EXPECT_NEAR(decoded.ScreenHeight, decoded.ScreenWidth * 3 / 4.0, 1.0);
  const auto fitted = h.Form.Job.FittedSize();
  ASSERT_TRUE(fitted.has_value());
  EXPECT_EQ(fitted->Width, decoded.ScreenWidth);
  EXPECT_EQ(h.Text(), RoundedSize(written) + " (" + GroupedDigits(written) + " bytes)\nfits at " +
                          std::to_string(decoded.ScreenWidth) + " \u00d7 " + std::to_string(decoded.ScreenHeight));

  // A limit the options keep: the GIF as it is, the very file the figure foretold.
  h.SetText(h.Form.EditMaxSize, std::to_string(full / 1000 + 1));
  ASSERT_TRUE(h.MakeGif());
  ASSERT_EQ(h.Ended, (std::vector<bool>{true, true}));
  EXPECT_EQ(FileSize(h.Out / "out.gif"), full);
  EXPECT_EQ(h.Form.Job.FittedSize(), (TGIFSize{320, 240}));
  EXPECT_EQ(h.Text(), RoundedSize(full) + " (" + GroupedDigits(full) + " bytes)\nfits as it is");

  // 1 KB: not even the smallest size fits.
  std::filesystem::remove(h.Out / "out.gif");
  h.SetText(h.Form.EditMaxSize, "1");
  ASSERT_TRUE(h.MakeGif());
  ASSERT_EQ(h.Errors.size(), 1u);
  EXPECT_EQ(h.Errors[0].Text,
            "No GIF of these options fits in 1 KB: even 21 x 16 (16 pixels on the shorter side) is larger. Nothing "
            "was written.");
  EXPECT_EQ(h.Ended, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(h.Out.Entries(), std::vector<std::string>{});
  EXPECT_FALSE(h.Form.Job.IsConverting);
}

// The limit field takes a positive number of whole kilobytes: a leading zero, a tenth digit and
// anything but digits are refused, empty is no limit; every reset empties it.
TEST(SizeFigure, TheMaxSizeFieldTakesWholeKilobytes) {
  TFigureForm h;
  QLineEdit* e = h.Form.EditMaxSize;
  h.Form.Beep = [] {};
  struct TCase {
    const char* Inserted;
    const char* After;  // into an empty field
  };
  const TCase cases[] = {{"250", "250"}, {"0", ""}, {"-5", ""}, {"2.5", ""}, {"10M", ""}, {"123456789", "123456789"},
                         {"1234567890", ""}, {" 7", ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Inserted);
    e->setText("");
    e->insert(QString::fromUtf8(c.Inserted));
    EXPECT_EQ(e->text().toStdString(), c.After);
  }
  EXPECT_EQ(h.Form.Job.Values.MaxSize(), 0u);
  e->setText("250");
  EXPECT_EQ(h.Form.Job.Values.MaxSize(), 250000u);
  e->setText("123456789");
  EXPECT_EQ(h.Form.Job.Values.MaxSize(), 123456789000u);
  h.Form.ResetOptions();
  EXPECT_EQ(e->text().toStdString(), "");
  EXPECT_EQ(h.Form.Job.Values.MaxSize(), 0u);
}

// The pass alone: a file that is no video gives the reason the window would show; a pass
// cancelled or destroyed while it runs reports nothing more, and its destruction waits for its
// thread.
TEST(SizePass, AReasonForANonVideoAndNothingAfterACancel) {
  QObject receiver;
  std::vector<TSizeReport> got;
  TConversionOptions o;
  o.InputFile = ClipPath(kNotAVideo);
  o.SelEnd = 100;
  o.SrcW = o.DstW = 64;
  o.SrcH = o.DstH = 48;
  {
    TSizePass pass(&receiver, o, [&](const TSizeReport& r) { got.push_back(r); });
    ASSERT_TRUE(PumpUntil([&] { return !got.empty(); }, 60000));
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Kind, TSizeReport::TKind::Failed);
  EXPECT_EQ(got[0].Error, "Cannot play back the file. The format is not supported.");

  got.clear();
  o.InputFile = ClipPath(kLongLosslessClip);
  o.SelEnd = 1000;
  o.FrameStep = 1;
  o.SrcW = o.DstW = 320;
  o.SrcH = o.DstH = 240;
  {
    TSizePass pass(&receiver, o, [&](const TSizeReport& r) { got.push_back(r); });
    ASSERT_TRUE(PumpUntil([&] { return !got.empty(); }, 60000));  // the first frames' figure
    pass.Cancel();
    const std::size_t before = got.size();
    ASSERT_TRUE(PumpUntil([&] { return pass.Finished(); }, 60000));
    PumpFor(100);
    EXPECT_EQ(got.size(), before);
    EXPECT_EQ(got.back().Kind, TSizeReport::TKind::Approximate);
  }
  got.clear();
  {
    // Destroyed at once, without a word.
    TSizePass pass(&receiver, o, [&](const TSizeReport& r) { got.push_back(r); });
  }
  PumpFor(200);
  EXPECT_TRUE(got.empty());
}

// The seek bar on a real graph: range and thumb from the timer, the selection, the mouse-release
// seek, the clock-changed rewind and the refresh on every finished step.
#include "video/seek_bar.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include "harness.h"
#include "video/exception_report.h"

namespace clipsmith {
namespace {

using testing::PumpFor;
using testing::PumpUntil;
using testing::THarness;

struct SeekBarTest : ::testing::Test {
  SeekBarTest() {
    // An interval of 10 makes one bar unit 10 ms of media, so Max and Position below are in
    // hundredths of a second.
    Bar.SetTimerInterval(10);
    Bar.SetPageSize(100);
    Bar.resize(400, 30);
    // Each OnTimer call counts a tick and rebuilds the label from the current and stop times,
    // which are the only way the tests see those raw values.
    Bar.SetOnTimer([this](TDSTrackBar*, std::uint32_t cur, std::uint32_t stop) {
      ++Ticks;
      Label = TimeToText(cur, true) + " / " + TimeToText(stop, true);
    });
    // Bound before activation: the seek bar takes the seeking interface on the next one.
    H.Graph.SetActive(false);
    Bar.SetFilterGraph(&H.Graph);
    H.Graph.SetActive(true);
  }
  // The release reports no buttons still held, as a real release does; (5, 5) is near the left
  // end, but the tests set the thumb themselves before releasing.
  void Release(Qt::MouseButton button = Qt::LeftButton) {
    QPointF at(5, 5);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Bar.mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Bar, &release);
  }
  // Presses at mid-width, so on a shown bar this lands off the thumb unless the thumb is at the
  // middle.
  void Press() {
    QPointF at(Bar.width() / 2.0, 15);
    QMouseEvent press(QEvent::MouseButtonPress, at, Bar.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Bar, &press);
  }
  THarness H;
  TDSTrackBar Bar;
  int Ticks = 0;
  std::string Label;
};

TEST_F(SeekBarTest, AFiveMinuteFileCountsUnitsOfTenMilliseconds) {
  ASSERT_EQ(H.Render("long_5min.mkv"), S_OK);
  // 834560000 in 100 ns units is 83.456 s, and 8345.6 units truncate to 8345.
  H.Seek(834560000);
  H.Settle();
  Bar.SeekBarTimer();
  EXPECT_EQ(Bar.Min(), 0);
  // Five minutes is 300000 ms, and at 10 ms per unit that gives 30000.
  EXPECT_EQ(Bar.Max(), 30000);
  EXPECT_EQ(Bar.Position(), 8345);
  EXPECT_EQ(Label, "00:01:23.456 / 00:05:00.000");
  // The window seeks to a mark of 8345 units: 83.45 s.
  H.Seek(UnitsToRefTime(8345, Bar.TimerInterval()));
  H.Settle();
  // 8345 units times 10 ms gives 83450, so the graph's Position reads in milliseconds.
  EXPECT_EQ(H.Graph.Position(), 83450u);
}

TEST_F(SeekBarTest, TheTimerRunsFromPlayThroughPauseUntilClearGraph) {
  ASSERT_EQ(H.Render("cfr_h264.mp4"), S_OK);
  EXPECT_FALSE(Bar.TimerRunning());
  ASSERT_TRUE(H.Graph.Play());
  EXPECT_TRUE(Bar.TimerRunning());
  ASSERT_TRUE(PumpUntil([&] { return Ticks > 3; }));
  H.Graph.Pause();
  H.Settle();
  int ticks = Ticks;
  PumpFor(100);
  // Pausing does not stop the timer; only ClearGraph does.
  EXPECT_GT(Ticks, ticks) << "still ticking while paused";
  EXPECT_EQ(Bar.Position(), int(H.Graph.Position() / 10));
  // The 2 s clip gives 2000 ms / 10 = 200 units.
  EXPECT_EQ(Bar.Max(), 200);
  H.Graph.ClearGraph();
  EXPECT_FALSE(Bar.TimerRunning());
  ticks = Ticks;
  PumpFor(60);
  EXPECT_EQ(Ticks, ticks);
  // Interval 0 starts no timer.
  H.Graph.Play();
  EXPECT_TRUE(Bar.TimerRunning());
  // Setting the interval to 0 also silences a timer that is already running.
  Bar.SetTimerInterval(0);
  ticks = Ticks;
  PumpFor(60);
  EXPECT_EQ(Ticks, ticks);
}

TEST_F(SeekBarTest, AFinishedStepRefreshesThePositionBeforeTheWindowsHandlerRuns) {
  ASSERT_EQ(H.Render("cfr_h264.mp4"), S_OK);
  Bar.SeekBarTimer();
  Ticks = 0;
  std::vector<int> seen;
  // The handler records the thumb at the moment it runs, so each value shows what the bar had
  // already refreshed to.
  H.Graph.OnGraphStepComplete = [&](TFilterGraph*) {
    seen.push_back(Bar.Position());
    ++H.StepCompletes;
  };
  // No timer runs (nothing was played): only the step notices move the thumb.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(H.StepAndWait());
  // Each step moves 4 units, that is 40 ms, and OnTimer runs once per step.
  EXPECT_EQ(seen, (std::vector<int>{4, 8, 12, 16, 20}));
  EXPECT_EQ(Ticks, 5);
}

TEST_F(SeekBarTest, WhileTheButtonIsHeldTicksLeaveTheThumbAndReleaseSeeks) {
  ASSERT_EQ(H.Render("cfr_h264.mp4"), S_OK);
  Bar.SeekBarTimer();
  ASSERT_EQ(Bar.Max(), 200);
  Press();
  EXPECT_TRUE(Bar.MouseDown());
  Bar.SetPosition(150);
  int ticks = Ticks;
  // While the button is held, a tick neither moves the thumb nor calls OnTimer.
  Bar.SeekBarTimer();
  EXPECT_EQ(Bar.Position(), 150);
  EXPECT_EQ(Ticks, ticks);
  Bar.SetPosition(50);  // where the thumb ends up when the button comes up
  Release();
  EXPECT_FALSE(Bar.MouseDown());
  // 50 of 200 units of a 20000000 (2 s) clip is 5000000, that is 0.5 s.
  EXPECT_EQ(H.Position(), REFERENCE_TIME(20000000) * 50 / 200);
  H.Settle();
  // With 40 ms frames, 0.5 s falls in frame 12.
  EXPECT_EQ(H.GrabbedFrame("cfr_h264.mp4"), 12);
  // Another button's release does not seek, but ends the drag all the same.
  Press();
  Bar.SetPosition(100);
  Release(Qt::RightButton);
  EXPECT_FALSE(Bar.MouseDown());
  // The position is still the 5000000 from the previous left-button release.
  EXPECT_EQ(H.Position(), REFERENCE_TIME(5000000));
  // Keyboard changes do not seek either.
  Bar.setFocus();
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QCoreApplication::sendEvent(&Bar, &key);
  EXPECT_EQ(H.Position(), REFERENCE_TIME(5000000));
}

// A click beside the thumb jumps there (not a page towards it), and the release seeks there; a
// press on the thumb itself leaves it where it is.
TEST_F(SeekBarTest, AClickJumpsToThePlaceClicked) {
  ASSERT_EQ(H.Render("cfr_h264.mp4"), S_OK);
  Bar.SeekBarTimer();
  ASSERT_EQ(Bar.Max(), 200);
  ASSERT_EQ(Bar.Position(), 0);
  Bar.show();
  auto click = [&](double x) {
    const QPointF at(x, 15);
    QMouseEvent press(QEvent::MouseButtonPress, at, Bar.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&Bar, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Bar.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&Bar, &release);
  };
  // Three quarters along, then a quarter (the thumb's half width at the ends aside).
  for (int want : {150, 50}) {
    const int before = Bar.Position();
    // On the 400 px bar, 150 units lies at 300 px and 50 units at 100 px.
    click(Bar.width() * want / 200.0);
    // Eight units of slack allow for the thumb's half width eating into the track at both ends.
    EXPECT_NEAR(Bar.Position(), want, 8) << "from " << before;
    EXPECT_EQ(H.Position(), REFERENCE_TIME(20000000) * Bar.Position() / 200);
  }
  const int at = Bar.Position();
  // The handle rectangle comes from the same style and values the bar paints with, so the click
  // below lands on the thumb as drawn.
  QStyleOptionSlider o;
  o.initFrom(&Bar);
  o.minimum = Bar.minimum();
  o.maximum = Bar.maximum();
  o.sliderPosition = Bar.sliderPosition();
  o.sliderValue = Bar.value();
  o.orientation = Qt::Horizontal;
  const QRect handle = Bar.style()->subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderHandle, &Bar);
  click(handle.center().x() + 1);
  EXPECT_EQ(Bar.Position(), at);
}

TEST_F(SeekBarTest, AFileShorterThanOneUnitHasMaxZeroAndReleaseDoesNothing) {
  ASSERT_EQ(H.Render("short_5ms.mkv"), S_OK);
  Bar.SeekBarTimer();
  // 5 ms is under one 10 ms unit, so the range collapses to 0..0.
  EXPECT_EQ(Bar.Max(), 0);
  EXPECT_EQ(Bar.Position(), 0);
  EXPECT_EQ(Label, "00:00:00.000 / 00:00:00.005");
  // 30000 in 100 ns units is 3 ms, a position a seek from the bar would change.
  H.Seek(30000);
  Press();
  Release();
  EXPECT_EQ(H.Position(), 30000) << "no seek without a range";
}

TEST_F(SeekBarTest, ClockChangedRewindsToTheStart) {
  ASSERT_EQ(H.Render("cfr_h264.mp4"), S_OK);
  H.Seek(12000000);
  H.Settle();
  H.Graph.HandleGraphEvent(EC_CLOCK_CHANGED, 0, 0);
  // The rewind takes effect before the graph settles; the grabbed frame is only checked after
  // settling.
  EXPECT_EQ(H.Position(), 0);
  H.Settle();
  EXPECT_EQ(H.GrabbedFrame("cfr_h264.mp4"), 0);
}

TEST_F(SeekBarTest, BoundToAnActiveGraphTheBarIdlesUntilTheNextActivation) {
  TDSTrackBar late;
  late.SetFilterGraph(&H.Graph);
  ASSERT_EQ(H.Render("cfr_h264.mp4"), S_OK);
  late.SeekBarTimer();
  // 10 is the bar's own value, left as it was because the bar took no seeking interface.
  EXPECT_EQ(late.Max(), 10) << "untouched";
  H.Graph.SetActive(false);
  H.Graph.SetActive(true);
  ASSERT_EQ(H.Render("cfr_h264.mp4"), S_OK);
  // The fixture's interval setup is not applied to this bar, so it is set here.
  late.SetTimerInterval(10);
  late.SeekBarTimer();
  EXPECT_EQ(late.Max(), 200);
}

TEST_F(SeekBarTest, TheSelectionIsStoredAndDrawn) {
  // With a range of 1000, the selection spans 20% to 70% of the width.
  Bar.SetMax(1000);
  Bar.SetSelStart(200);
  Bar.SetSelEnd(700);
  EXPECT_EQ(Bar.SelStart(), 200);
  EXPECT_EQ(Bar.SelEnd(), 700);
  // The thumb goes to 90%, clear of both sampled stretches, so only the selection can supply
  // highlight pixels there.
  Bar.SetPosition(900);
  QImage shot = Bar.grab().toImage();
  QColor highlight = Bar.palette().color(QPalette::Highlight);
  auto countHighlight = [&](int x0, int x1) {
    int n = 0;
    for (int x = x0; x < x1; ++x)
      for (int y = 0; y < shot.height(); ++y)
        if (shot.pixelColor(x, y) == highlight) ++n;
    return n;
  };
  int w = shot.width();
  EXPECT_GT(countHighlight(w * 30 / 100, w * 60 / 100), 0) << "inside the selection";
  EXPECT_EQ(countHighlight(0, w * 15 / 100), 0) << "before it";
}

}  // namespace
}  // namespace clipsmith

namespace clipsmith {
namespace {

TEST_F(SeekBarTest, AnExceptionInOnTimerIsReportedPerTickAndTheTimerGoesOn) {
  int reports = 0;
  // The previous reporter is returned and put back at the end, so the other tests keep it.
  auto old = SetExceptionReporter([&](std::exception_ptr) { ++reports; });
  Bar.SetOnTimer([](TDSTrackBar*, std::uint32_t, std::uint32_t) { throw std::runtime_error("label failed"); });
  ASSERT_EQ(H.Render("cfr_h264.mp4"), S_OK);
  ASSERT_TRUE(H.Graph.Play());
  // At least three reports show that each throwing tick is reported separately, not only the
  // first.
  EXPECT_TRUE(PumpUntil([&] { return reports >= 3; }));
  EXPECT_TRUE(Bar.TimerRunning());
  H.Graph.Stop();
  SetExceptionReporter(old);
}

}  // namespace
}  // namespace clipsmith

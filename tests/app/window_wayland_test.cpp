// The program's window as a native Wayland client (Qt's wayland platform plugin) under a headless
// weston (run_under_weston.sh starts it): the window comes up, opens a clip, plays and steps it,
// and its about box opens and closes. A Wayland window cannot place itself, so where the window
// and the about box appear is the compositor's business and not checked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "app/about_box.h"
#include "app/error_report.h"
#include "app/main_window.h"
#include "app_test_support.h"
#include "controls/skin.h"
#include "form_harness.h"

using namespace clipsmith;
using namespace clipsmith::apptest;

TEST(WindowOnWayland, ComesUpAndOpensAClip) {
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "wayland");
  const std::string clip = ClipPath(kWindowClip);
  TFormMain form;
  form.ShellOpen = [](const std::string&) {};
  int paints = 0;
  form.VideoWindow1->OnPaint = [&](TVideoWindow*) { ++paints; };
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_GT(form.width(), 500);

  // Opened as a name on the command line is: the clip plays, frames are painted.
  form.Guarded([&] { form.OpenVideoFile(clip); });
  ASSERT_TRUE(PumpUntil([&] { return form.SourceVideoWidth == 320; }));
  EXPECT_EQ(form.LabelSBCenter->text().toStdString(), "Frame: 320 x 240");
  EXPECT_EQ(form.FilterGraph1.State(), TGraphState::gsPlaying);
  const int before = paints;
  EXPECT_TRUE(PumpUntil([&] { return paints > before + 3; })) << "the playing video was not repainted";

  // Paused, a click on the next-frame button steps one frame on.
  QTest::mouseClick(form.BtnPlayerPause, Qt::LeftButton, {}, form.BtnPlayerPause->rect().center());
  ASSERT_TRUE(PumpUntil([&] { return form.FilterGraph1.State() == TGraphState::gsPaused; }));
  const int position = form.TrackBar->Position();
  QTest::mouseClick(form.BtnPlayerNextFrame, Qt::LeftButton, {}, form.BtnPlayerNextFrame->rect().center());
  EXPECT_TRUE(PumpUntil([&] { return form.TrackBar->Position() > position; })) << "no step from " << position;

  // The about box, which centres itself where it can, opens and closes on a click.
  bool shown = false;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeModalWidget() != nullptr; }));
    auto* about = dynamic_cast<Tformabout*>(QApplication::activeModalWidget());
    ASSERT_NE(about, nullptr);
    shown = QTest::qWaitForWindowExposed(about);
    QTest::mouseClick(about->panel_help, Qt::LeftButton, {}, about->panel_help->rect().center());
  });
  QTest::mouseClick(form.BtnAbout, Qt::LeftButton, {}, form.BtnAbout->rect().center());
  EXPECT_TRUE(PumpUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
  EXPECT_TRUE(shown);

  form.close();
  EXPECT_FALSE(form.isVisible());
}

int main(int argc, char** argv) {
  qunsetenv("QT_QPA_PLATFORMTHEME");
  TClipsmithApplication app(argc, argv);
  ApplySkin(app);
  SetErrorSink([](std::exception_ptr e, const std::string& where) {
    const TErrorReport r = DescribeError(e, where);
    ADD_FAILURE() << "escaped an event handler (" << where << "): " << r.Type << ": " << r.Message;
  });
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// The program's window on a real X server (Xvfb), driven as a user drives it: clicks on the real
// buttons, the real open and save dialogs filled in and confirmed, the completion box answered.
// The GIF it makes must be the one clipsmith-cli makes with the same options. With
// CLIPSMITH_SHOT_DIR set, screenshots of every stage are written there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <tuple>

#include "app/about_box.h"
#include "app/error_report.h"
#include "app/main_window.h"
#include "app/select_range_dialog.h"
#include "app/size_figure.h"
#include "app_test_support.h"
#include "controls/skin.h"
#include "form_harness.h"

using namespace clipsmith;
using namespace clipsmith::apptest;

namespace {

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The clip: ffmpeg's test picture with moving parts, 320 x 240, 25 frames a second, 4 seconds.
const std::string& Clip() {
  static const std::string path = ClipPath(kWindowClip);
  return path;
}

void Click(QWidget* w) {
  // A click into a window makes it the active one; without a window manager that is ours to do.
  if (!w->window()->isActiveWindow() && !QApplication::activeModalWidget()) {
    w->window()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w->window()));
  }
  QTest::mouseMove(w);
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

// The user at the keyboard: whenever a modal window is up, the next expected answer handles it.
class TUser {
 public:
  using TAnswer = std::function<bool(QWidget* modal)>;  // true: handled
  TUser() {
    FTimer.setInterval(50);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Look(); });
    FTimer.start();
  }
  void Then(TAnswer answer) { FAnswers.push_back(std::move(answer)); }
  bool Done() const { return FAnswers.empty(); }

 private:
  void Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (qEnvironmentVariableIsSet("CLIPSMITH_TRACE_USER"))
      std::fprintf(stderr, "look: %s %d\n", modal ? modal->metaObject()->className() : "-", int(FAnswers.size()));
    if (!modal || FAnswers.empty() || !modal->isVisible()) return;
    if (FAnswers.front()(modal)) {
      FAnswers.pop_front();
    } else if (modal != FUnexpected) {
      FUnexpected = modal;
      std::fprintf(stderr, "waiting for another window than %s \"%s\"\n", modal->metaObject()->className(),
                   modal->windowTitle().toLocal8Bit().constData());
    }
  }
  QWidget* FUnexpected = nullptr;
  QTimer FTimer;
  std::deque<TAnswer> FAnswers;
};

// Types a path into a file dialog's name field and confirms it with Enter.
TUser::TAnswer FileDialogAnswer(std::string path) {
  return [path](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog || !QTest::qWaitForWindowExposed(dialog)) return false;
    QTest::qWait(100);
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!name) return false;
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QString::fromStdString(path));
    // The completion list that typing opened goes first, as Escape would close it; then the
    // dialog's Open or Save button.
    if (QCompleter* c = name->completer(); c && c->popup() && c->popup()->isVisible()) c->popup()->hide();
    auto* box = dialog->findChild<QDialogButtonBox*>("buttonBox");
    if (!box) return false;
    QPushButton* ok = box->button(dialog->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                                  : QDialogButtonBox::Save);
    if (!ok) return false;
    if (qEnvironmentVariableIsSet("CLIPSMITH_TRACE_USER"))
      std::fprintf(stderr, "file dialog: '%s' %s %d\n", name->text().toLocal8Bit().constData(),
                   ok->text().toLocal8Bit().constData(), int(ok->isEnabled()));
    Click(ok);
    // Not taken (still busy filling its list): tried again on the next look.
    return !dialog->isVisible();
  };
}

// The same with the keyboard alone: the name typed into the field that has the focus, then Enter.
TUser::TAnswer KeyboardFileDialogAnswer(std::string path) {
  return [path](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog || !QTest::qWaitForWindowExposed(dialog)) return false;
    QTest::qWait(100);
    if (!dialog->isActiveWindow()) {
      dialog->activateWindow();  // no window manager here to do it
      if (!QTest::qWaitForWindowActive(dialog)) return false;
    }
    QWidget* focus = QApplication::focusWidget();
    auto* name = qobject_cast<QLineEdit*>(focus);
    if (!name || name->objectName() != "fileNameEdit") return false;
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, QString::fromStdString(path));
    if (QCompleter* c = name->completer(); c && c->popup() && c->popup()->isVisible())
      QTest::keyClick(c->popup(), Qt::Key_Escape);
    QTest::keyClick(name, Qt::Key_Return);
    return !dialog->isVisible();
  };
}

// Answers the next message box with this caption by pressing its button; its text is kept.
TUser::TAnswer BoxAnswer(const QString& caption, std::string* text, const char* shot = nullptr,
                         const QWidget* window = nullptr);

std::string ShotDir() {
  const QByteArray d = qgetenv("CLIPSMITH_SHOT_DIR");
  return d.isEmpty() ? std::string() : d.toStdString();
}

// What is on the screen where the window is (dialogs over it included).
void Shot(const QWidget& window, const char* name) {
  const std::string dir = ShotDir();
  if (dir.empty()) return;
  QCoreApplication::processEvents();
  QScreen* screen = window.screen();
  const QRect r = window.frameGeometry();
  const QPixmap pixels = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height());
  EXPECT_TRUE(pixels.save(QString::fromStdString(dir + "/" + name))) << name;
}

TUser::TAnswer BoxAnswer(const QString& caption, std::string* text, const char* shot, const QWidget* window) {
  return [=](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box || box->windowTitle() != caption || !QTest::qWaitForWindowExposed(box)) return false;
    if (text) *text = box->text().toStdString();
    QTest::qWait(100);
    if (shot && window) Shot(*window, shot);
    QTest::keyClick(box, Qt::Key_Return);
    return !box->isVisible();
  };
}

// A window manager gives the window the keyboard back when a dialog over it closes; without one
// that is ours to do.
void Reactivate(QWidget& window) {
  if (window.isActiveWindow()) return;
  window.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Everything a finished, refused or cancelled job gives back.
void ExpectWindowGivenBack(const TFormMain& f) {
  EXPECT_FALSE(f.Job.IsConverting);
  EXPECT_FALSE(f.ProgressBar1->isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(f.BtnMakeGIF->isVisible());
  EXPECT_FALSE(f.BtnCancelGIF->isVisible());
  EXPECT_TRUE(f.PanelPlayerBtn->isEnabled());
  EXPECT_TRUE(f.TrackBar->isEnabled());
  EXPECT_TRUE(f.EditStep->isEnabled());
}

// Clicks Next Frame until the seek bar shows the position.
void StepTo(TFormMain& f, int position) {
  while (f.TrackBar->Position() < position) {
    const int before = f.TrackBar->Position();
    Click(f.BtnPlayerNextFrame);
    ASSERT_TRUE(PumpUntil([&] { return f.TrackBar->Position() > before; }, 5000)) << "no step from " << before;
  }
  ASSERT_EQ(f.TrackBar->Position(), position);
}

}  // namespace

TEST(WindowOnX, OpenMarkAndMakeAGifAsTheCommandLineDoes) {
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  TScratchDir out("xvfb-out");
  TUser user;
  TFormMain form;
  form.ShellOpen = [](const std::string&) {};  // no browser or mail program here
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // No window manager here to give the new window the focus, as a desktop would.
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::qWait(200);
  Shot(form, "window-empty.png");

  // Open: the real open dialog, a name typed into it.
  user.Then(FileDialogAnswer(Clip()));
  Click(form.BtnOpen);
  ASSERT_TRUE(PumpUntil([&] { return form.SourceVideoWidth == 320; }));
  EXPECT_EQ(form.LabelSBCenter->text().toStdString(), "Frame: 320 x 240");
  EXPECT_EQ(form.FilterGraph1.State(), TGraphState::gsPlaying);
  Click(form.BtnPlayerPause);
  ASSERT_EQ(form.FilterGraph1.State(), TGraphState::gsPaused);
  Click(form.BtnPlayerStop);  // back to the start, options reset
  ASSERT_TRUE(PumpUntil([&] { return form.SourceVideoWidth == 0 || form.TrackBar->Position() == 0; }));
  user.Then(FileDialogAnswer(Clip()));
  Click(form.BtnPlayerOpen);
  ASSERT_TRUE(PumpUntil([&] { return form.SourceVideoWidth == 320 && form.FilterGraph1.State() == TGraphState::gsPlaying; }));
  Click(form.BtnPlayerPause);

  // Marks: a few frames on from where playback was paused, the start; 32 frames later, the end.
  // Each step lands on a frame's time (40 ms, four seek-bar units, apart).
  QTest::qWait(100);
  const int paused = form.TrackBar->Position();
  ASSERT_LT(paused, 150) << "the clip played on too long before the pause";
  StepTo(form, (paused / 4 + 5) * 4);
  Click(form.BtnPlayerSMStart);
  const int start = form.TrackBar->SelStart();
  StepTo(form, start + 32 * 4);
  Click(form.BtnPlayerSMStop);
  const int end = form.TrackBar->SelEnd();
  EXPECT_EQ(end, start + 128);
  EXPECT_EQ(start % 4, 0);
  EXPECT_NE(form.EditStartFrame->text().toStdString(), "0");

  // Options typed in: every third frame, 80 ms, half size with the linked height.
  for (auto [edit, text] : {std::pair{form.EditStep, "3"}, std::pair{form.EditDelay, "80"}}) {
    Click(edit);
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  Click(form.CheckboxResize);
  Click(form.EditGIFW);
  form.EditGIFW->selectAll();
  QTest::keyClicks(form.EditGIFW, "160");
  EXPECT_EQ(form.EditGIFH->text().toStdString(), "120");
  QTest::mouseMove(form.BtnPlayerSMStop);
  Shot(form, "window-range.png");

  // Make GIF: the save dialog, a shot while frames are captured, then the completion box,
  // answered Cancel (no browser).
  const std::string gif = out / "window.gif";
  user.Then(FileDialogAnswer(gif));
  user.Then([](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box || box->windowTitle() != "Done") return false;
    Click(box->button(QMessageBox::Cancel));
    return true;
  });
  int captured = 0;
  form.Host.FrameCaptured = [&](int frames) {
    captured = frames;
    if (frames == 6) {
      EXPECT_TRUE(form.ProgressBar1->isVisible());
      Shot(form, "window-converting.png");
    }
  };
  bool ended = false;
  form.Host.JobEnded = [&](bool written) { ended = written; };
  Click(form.BtnMakeGIF);
  ASSERT_TRUE(PumpUntil([&] { return ended && user.Done() && !form.Job.IsConverting; }, 60000));
  EXPECT_EQ(captured, 10);  // every third of the 32 frames after the start mark, the end excluded
  EXPECT_FALSE(form.ProgressBar1->isVisible());

  auto seconds = [](int units) { return QString::number(units * 10 / 1000.0, 'f', 3).toStdString(); };
  const std::string cmd = Quote(CLIPSMITH_CLI) + " -q --start " + seconds(start) + " --end " + seconds(end) +
                          " --step 3 --delay 80 --size 160x120 -- " + Quote(Clip()) + " " + Quote(out / "cli.gif") +
                          " >/dev/null 2>&1 </dev/null";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
  const auto windowBytes = ReadBytes(gif), cliBytes = ReadBytes(out / "cli.gif");
  ASSERT_GT(windowBytes.size(), 1000u);
  EXPECT_TRUE(windowBytes == cliBytes) << "the window wrote other bytes than clipsmith-cli";
  const auto decoded = clipsmith::testing::DecodeWithGiflib(windowBytes);
  ASSERT_TRUE(decoded.Ok) << decoded.Error;
  EXPECT_EQ(decoded.Frames.size(), 10u);
  EXPECT_EQ(decoded.ScreenWidth, 160);

  // Make GIF after Stop and a new open, without marks: the range-error dialog.
  Click(form.BtnPlayerStop);
  user.Then(FileDialogAnswer(Clip()));
  Click(form.BtnOpen);
  ASSERT_TRUE(PumpUntil([&] { return form.SourceVideoWidth == 320 && form.FilterGraph1.State() == TGraphState::gsPlaying; }));
  Click(form.BtnPlayerPause);
  bool sawRangeError = false;
  user.Then([&](QWidget* modal) {
    auto* d = dynamic_cast<TFormSelectRangeError*>(modal);
    if (!d) return false;
    sawRangeError = true;
    QTest::qWait(100);
    Shot(form, "range-error.png");
    Click(d->Button1);
    return true;
  });
  Click(form.BtnMakeGIF);
  ASSERT_TRUE(PumpUntil([&] { return user.Done(); }));
  EXPECT_TRUE(sawRangeError);

  // The about box, closed by a click on it.
  std::string version;
  user.Then([&](QWidget* modal) {
    auto* about = dynamic_cast<Tformabout*>(modal);
    if (!about) return false;
    version = about->lb_version->text().toStdString();
    QTest::qWait(100);
    const std::string dir = ShotDir();
    if (!dir.empty()) {
      EXPECT_TRUE(about->grab().save(QString::fromStdString(dir + "/about.png")));
    }
    Click(about->panel_help);
    return true;
  });
  Click(form.BtnAbout);
  ASSERT_TRUE(PumpUntil([&] { return user.Done(); }));
  EXPECT_EQ(version, "Version:  4.0");

  // Ctrl+Q closes the window.
  Click(form.BtnOnlyForFocus->parentWidget());
  QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(form.isVisible());
}

// A GIF made with the keyboard alone: Ctrl+O and the open dialog typed into, Space, Right, the
// marks with Ctrl+[ and Ctrl+], Tab to the next-frame button and Enter on it, Ctrl+Enter and the
// save dialog typed into, Escape on the completion box. Tab stops only where the user sees the
// focus.
TEST(WindowOnX, AGifMadeWithTheKeyboardAlone) {
  TScratchDir out("xvfb-keys");
  TUser user;
  TFormMain form;
  form.ShellOpen = [](const std::string&) {};
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = {}) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : static_cast<QWidget*>(&form), k, m);
  };

  user.Then(KeyboardFileDialogAnswer(Clip()));
  key(Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(PumpUntil([&] { return form.SourceVideoWidth == 320 && user.Done(); }));
  Reactivate(form);
  key(Qt::Key_Space);
  ASSERT_TRUE(PumpUntil([&] { return form.FilterGraph1.State() == TGraphState::gsPaused; }));
  QTest::qWait(100);
  auto stepKey = [&] {
    const int before = form.TrackBar->Position();
    key(Qt::Key_Right);
    ASSERT_TRUE(PumpUntil([&] { return form.TrackBar->Position() > before; }, 5000));
  };
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(stepKey());
  key(Qt::Key_BracketLeft, Qt::ControlModifier);
  const int start = form.TrackBar->SelStart();
  EXPECT_EQ(start, form.TrackBar->Position());
  for (int i = 0; i < 11; ++i) ASSERT_NO_FATAL_FAILURE(stepKey());

  // Tab round the window: every stop is a control in sight that shows its focus; the next-frame
  // button takes one more step with Enter.
  std::vector<std::string> stops;
  for (int i = 0; i < 40 && QApplication::focusWidget() != form.BtnPlayerNextFrame; ++i) {
    key(Qt::Key_Tab);
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    stops.push_back(w->objectName().toStdString());
    EXPECT_TRUE(w->isVisible()) << stops.back();
    EXPECT_TRUE(QRect(QPoint(0, 0), form.size()).contains(QRect(w->mapTo(&form, QPoint(0, 0)), w->size())))
        << stops.back() << " lies outside the window";
    if (auto* b = dynamic_cast<TSkImgBtn*>(w)) {
      EXPECT_TRUE(b->ShowsFocus()) << stops.back();
    }
  }
  ASSERT_EQ(QApplication::focusWidget(), form.BtnPlayerNextFrame);
  EXPECT_EQ(std::count(stops.begin(), stops.end(), "BtnPlayerPause"), 0);  // out of sight, not a stop
  const int before = form.TrackBar->Position();
  key(Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return form.TrackBar->Position() > before; }, 5000));
  key(Qt::Key_BracketRight, Qt::ControlModifier);
  const int end = form.TrackBar->SelEnd();
  EXPECT_EQ(end, start + 12 * 4);

  const std::string gif = out / "keys.gif";
  user.Then(KeyboardFileDialogAnswer(gif));
  user.Then([](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box || box->windowTitle() != "Done") return false;
    QTest::keyClick(box, Qt::Key_Escape);
    return true;
  });
  bool written = false;
  form.Host.JobEnded = [&](bool w) { written = w; };
  key(Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(PumpUntil([&] { return written && user.Done() && !form.Job.IsConverting; }, 60000));
  const auto decoded = clipsmith::testing::DecodeWithGiflib(ReadBytes(gif));
  ASSERT_TRUE(decoded.Ok) << decoded.Error;
  EXPECT_EQ(decoded.Frames.size(), 5u);  // every second of the 12 frames after the start mark, the end excluded
  ExpectWindowGivenBack(form);
  // Where it went and how large it is, in the status bar.
  EXPECT_TRUE(form.LabelSBRight->text().startsWith("Saved (")) << form.LabelSBRight->text().toStdString();
  EXPECT_TRUE(form.LabelSBRight->text().endsWith(QString::fromStdString(gif)));
  QTest::qWait(100);
  Shot(form, "status-saved.png");
  form.close();
}

// The faults a user met: a zero size refused with no file written; a conversion that fails gives
// the window back; Escape cancels and keeps the video; a paste of other than digits is refused;
// closing while converting asks.
TEST(WindowOnX, RefusalsFailuresCancelAndPaste) {
  TScratchDir out("xvfb-faults");
  TUser user;
  TFormMain form;
  form.ShellOpen = [](const std::string&) {};
  int beeps = 0;
  form.Beep = [&] { ++beeps; };
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  user.Then(FileDialogAnswer(Clip()));
  Click(form.BtnOpen);
  ASSERT_TRUE(
      PumpUntil([&] { return form.SourceVideoWidth == 320 && form.FilterGraph1.State() == TGraphState::gsPlaying; }));
  Click(form.BtnPlayerPause);
  QTest::qWait(100);

  // A click on the seek bar three quarters along jumps there (the 4 s clip: 300 units), and
  // back to the start.
  ASSERT_EQ(form.TrackBar->Max(), 400);
  QTest::mouseClick(form.TrackBar, Qt::LeftButton, {}, QPoint(form.TrackBar->width() * 3 / 4, form.TrackBar->height() / 2));
  ASSERT_TRUE(PumpUntil([&] { return form.TrackBar->Position() > 250; }, 5000));
  EXPECT_NEAR(form.TrackBar->Position(), 300, 20);
  QTest::mouseClick(form.TrackBar, Qt::LeftButton, {}, QPoint(2, form.TrackBar->height() / 2));
  ASSERT_TRUE(PumpUntil([&] { return form.TrackBar->Position() < 10; }, 5000));

  StepTo(form, (form.TrackBar->Position() / 4 + 2) * 4);
  Click(form.BtnPlayerSMStart);
  const int start = form.TrackBar->SelStart();
  StepTo(form, start + 40 * 4);
  Click(form.BtnPlayerSMStop);

  // A crop 0 wide, typed: refused after the save dialog, nothing written.
  Click(form.CheckBoxCrop);
  Click(form.EditCropW);
  form.EditCropW->selectAll();
  QTest::keyClicks(form.EditCropW, "0");
  std::string refusal;
  user.Then(FileDialogAnswer(out / "zero.gif"));
  user.Then(BoxAnswer("Warning", &refusal, "refusal.png", &form));
  Click(form.BtnMakeGIF);
  ASSERT_TRUE(PumpUntil([&] { return user.Done(); }));
  EXPECT_EQ(refusal, "The crop Width must lie in 1..65535 pixels, not 0.");
  EXPECT_EQ(out.Entries(), std::vector<std::string>{});
  ExpectWindowGivenBack(form);
  Click(form.CheckBoxCrop);

  // A delay and a loop count beyond the GIF's 16-bit fields, typed: refused the same way.
  for (auto [edit, text, message] :
       {std::tuple{form.EditDelay, "700000", "Frame Delay must lie in 0..655359 milliseconds, not 700000."},
        std::tuple{form.EditLooping, "70000", "Loop must lie in 0..65536, not 70000."}}) {
    Click(edit);
    edit->selectAll();
    QTest::keyClicks(edit, text);
    refusal.clear();
    user.Then(FileDialogAnswer(out / "big.gif"));
    user.Then(BoxAnswer("Warning", &refusal));
    Click(form.BtnMakeGIF);
    ASSERT_TRUE(PumpUntil([&] { return user.Done(); }));
    EXPECT_EQ(refusal.rfind(message, 0), 0u) << refusal;
    EXPECT_EQ(out.Entries(), std::vector<std::string>{});
    ExpectWindowGivenBack(form);
    edit->setText(edit == form.EditDelay ? "100" : "0");
  }

  // A middle-click paste of other than digits: the field keeps its text, with a beep.
  QApplication::clipboard()->setText("-40", QClipboard::Selection);
  const int beepsBefore = beeps;
  QTest::mouseClick(form.EditDelay, Qt::MiddleButton, {}, QPoint(20, 10));
  QTest::qWait(50);
  EXPECT_EQ(form.EditDelay->text().toStdString(), "100");
  EXPECT_EQ(beeps, beepsBefore + 1);
  QApplication::clipboard()->setText("40", QClipboard::Selection);
  form.EditDelay->setText("");
  QTest::mouseClick(form.EditDelay, Qt::MiddleButton, {}, QPoint(20, 10));
  QTest::qWait(50);
  EXPECT_EQ(form.EditDelay->text().toStdString(), "40");

  // A range shorter than a frame at step 1: the job runs, finds no frame at its end, says so and
  // gives the window back.
  form.TrackBar->SetSelEnd(start + 1);
  Click(form.EditStep);
  form.EditStep->selectAll();
  QTest::keyClicks(form.EditStep, "1");
  std::string failure;
  user.Then(FileDialogAnswer(out / "none.gif"));
  user.Then(BoxAnswer("Error", &failure));
  Click(form.BtnMakeGIF);
  ASSERT_TRUE(PumpUntil([&] { return user.Done(); }, 20000));
  EXPECT_EQ(failure.rfind("No frame was taken from the marked range at Frame Step 1", 0), 0u) << failure;
  EXPECT_EQ(out.Entries(), std::vector<std::string>{});
  ExpectWindowGivenBack(form);

  // Escape while converting: nothing written, the video, the marks and the options kept.
  form.TrackBar->SetSelEnd(start + 40 * 4);
  bool escaped = false;
  form.Host.FrameCaptured = [&](int frames) {
    if (frames == 3 && !escaped) {
      escaped = true;
      EXPECT_TRUE(form.BtnCancelGIF->isVisible());
      EXPECT_FALSE(form.PanelPlayerBtn->isEnabled());
      QTimer::singleShot(0, &form, [&] {
        Reactivate(form);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      });
    }
  };
  user.Then(FileDialogAnswer(out / "cancelled.gif"));
  Click(form.BtnMakeGIF);
  ASSERT_TRUE(PumpUntil([&] { return escaped && !form.Job.IsConverting; }, 30000));
  QTest::qWait(200);
  EXPECT_EQ(out.Entries(), std::vector<std::string>{});
  ExpectWindowGivenBack(form);
  EXPECT_EQ(form.FilterGraph1.State(), TGraphState::gsPaused);
  EXPECT_EQ(form.SourceVideoWidth, 320u);
  EXPECT_EQ(form.TrackBar->SelStart(), start);
  EXPECT_EQ(form.TrackBar->SelEnd(), start + 40 * 4);
  EXPECT_EQ(form.EditStep->text().toStdString(), "1");
  EXPECT_EQ(form.EditDelay->text().toStdString(), "40");

  // Closing while converting: the question, answered "Keep Converting", then the GIF is written.
  bool asked = false;
  form.Host.FrameCaptured = [&](int frames) {
    if (frames == 3 && !asked) {
      asked = true;
      QTimer::singleShot(0, &form, [&] { EXPECT_FALSE(form.close()); });
    }
  };
  user.Then(FileDialogAnswer(out / "kept.gif"));
  user.Then([](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box || !box->text().startsWith("A GIF is being made.")) return false;
    QTest::keyClick(box, Qt::Key_Return);  // the default: keep converting
    return true;
  });
  user.Then([](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box || box->windowTitle() != "Done") return false;
    QTest::keyClick(box, Qt::Key_Escape);
    return true;
  });
  Click(form.BtnMakeGIF);
  ASSERT_TRUE(PumpUntil([&] { return asked && user.Done() && !form.Job.IsConverting; }, 60000));
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(out.Entries(), std::vector<std::string>{"kept.gif"});
  ExpectWindowGivenBack(form);
  form.close();
}

// The size figure as the user sees it: after the marks, "≈" with how far the pass has got, then
// the exact size; a letter typed into "Max size:" is refused with the warning; a limit typed
// there says the options are over it, and Make GIF then writes a GIF within it and says at which
// size it fits.
TEST(WindowOnX, TheSizeFigureAndTheSizeLimit) {
  TScratchDir out("xvfb-size");
  TUser user;
  TFormMain form;
  form.ShellOpen = [](const std::string&) {};
  form.Beep = [] {};
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  std::vector<std::string> texts;
  bool shotApproximate = false;
  form.SizeFigure->OnShown = [&] {
    texts.push_back(form.LabelSizeFigure->text().toStdString());
    if (!shotApproximate && texts.back().rfind("\u2248", 0) == 0) {
      shotApproximate = true;
      Shot(form, "size-approximate.png");
    }
  };
  user.Then(FileDialogAnswer(Clip()));
  Click(form.BtnOpen);
  ASSERT_TRUE(
      PumpUntil([&] { return form.SourceVideoWidth == 320 && form.FilterGraph1.State() == TGraphState::gsPlaying; }));
  Click(form.BtnPlayerPause);
  QTest::qWait(100);
  EXPECT_EQ(form.LabelSizeFigure->text().toStdString(), "");
  StepTo(form, (form.TrackBar->Position() / 4 + 2) * 4);
  Click(form.BtnPlayerSMStart);
  const int start = form.TrackBar->SelStart();
  StepTo(form, start + 40 * 4);
  Click(form.BtnPlayerSMStop);

  auto exact = [&] {
    const auto r = form.SizeFigure->Shown();
    return r && r->Kind == TSizeReport::TKind::Exact;
  };
  ASSERT_TRUE(PumpUntil(exact, 120000)) << form.LabelSizeFigure->text().toStdString();
  EXPECT_TRUE(shotApproximate);
  const std::uint64_t full = form.SizeFigure->Shown()->Bytes;
  EXPECT_EQ(form.LabelSizeFigure->text().toStdString(), RoundedSize(full) + " (" + GroupedDigits(full) + " bytes)");

  // A letter in the limit field: the warning, and the field stays empty.
  std::string warning;
  user.Then(BoxAnswer("Warning", &warning));
  Click(form.EditMaxSize);
  QTest::keyClicks(form.EditMaxSize, "k");
  ASSERT_TRUE(PumpUntil([&] { return user.Done(); }));
  EXPECT_EQ(warning, "Error input, only accept integer!");
  EXPECT_EQ(form.EditMaxSize->text().toStdString(), "");
  Reactivate(form);

  // A third of the full size, typed.
  const std::string limitKB = std::to_string(full / 3 / 1000);
  Click(form.EditMaxSize);
  QTest::keyClicks(form.EditMaxSize, QString::fromStdString(limitKB));
  EXPECT_EQ(form.EditMaxSize->text().toStdString(), limitKB);
  ASSERT_TRUE(PumpUntil([&] { return form.LabelSizeFigure->text().contains("over the limit"); }, 10000));
  Shot(form, "size-over-limit.png");

  const std::string gif = out / "limited.gif";
  user.Then(FileDialogAnswer(gif));
  user.Then([](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box || box->windowTitle() != "Done") return false;
    Click(box->button(QMessageBox::Cancel));
    return true;
  });
  bool written = false;
  form.Host.JobEnded = [&](bool w) { written = w; };
  Click(form.BtnMakeGIF);
  ASSERT_TRUE(PumpUntil([&] { return written && user.Done() && !form.Job.IsConverting; }, 120000));
  ExpectWindowGivenBack(form);
  const auto bytes = ReadBytes(gif);
  EXPECT_LE(bytes.size(), std::stoull(limitKB) * 1000);
  const auto decoded = clipsmith::testing::DecodeWithGiflib(bytes);
  ASSERT_TRUE(decoded.Ok) << decoded.Error;
  EXPECT_LT(decoded.ScreenWidth, 320);
  EXPECT_EQ(form.LabelSizeFigure->text().toStdString(),
            RoundedSize(bytes.size()) + " (" + GroupedDigits(bytes.size()) + " bytes)\nfits at " +
                std::to_string(decoded.ScreenWidth) + " \u00d7 " + std::to_string(decoded.ScreenHeight));
  QTest::mouseMove(form.PanelParam, QPoint(5, 5));  // no button's hint over the saved GIF's line
  QTest::qWait(50);
  Shot(form, "size-limit-written.png");
  form.close();
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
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

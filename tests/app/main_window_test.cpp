// The window itself: every control at its place with its text, the enabling rules, the chain
// picture, the proportional size link, the digits-only filter, the hints, the centring of the
// player buttons, the tool buttons, the keys, a dropped video, and the about box.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QDropEvent>
#include <QEnterEvent>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "app/about_box.h"
#include "app/select_range_dialog.h"
#include "art/art.h"
#include "controls/skin.h"
#include "form_harness.h"
#include "scoped_env.h"

using namespace clipsmith;
using namespace clipsmith::apptest;

namespace {

void Enter(QWidget* w) {
  QEnterEvent e(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
  QCoreApplication::sendEvent(w, &e);
}
void Leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QCoreApplication::sendEvent(w, &e);
}

// A harness whose window is shown and active, so fields can take the keyboard focus.
struct TShownForm : TFormHarness {
  std::vector<std::string> Opened;  // what the tool buttons opened
  int Beeps = 0;
  TShownForm() {
    Form.ShellOpen = [this](const std::string& t) { Opened.push_back(t); };
    Form.Beep = [this] { ++Beeps; };
    Form.show();
    Form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Form));
  }
  // Types into the field as the user does: focus first, then one key per character.
  void Type(QLineEdit* edit, const QString& keys) {
    edit->setFocus();
    EXPECT_TRUE(edit->hasFocus());
    QTest::keyClicks(edit, keys);
  }
  void Clear(QLineEdit* edit) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
  }
};

QPoint InForm(const TFormMain& f, const QWidget* w) { return w->mapTo(&f, QPoint(0, 0)); }

}  // namespace

// Every control of the layout tables: parent, position, size.
TEST(MainWindow, ControlsSitWhereTheLayoutPutsThem) {
  TFormHarness h;
  TFormMain& f = h.Form;
  EXPECT_EQ(f.size(), QSize(900, 561));
  EXPECT_EQ(f.minimumSize(), f.maximumSize());  // fixed: the frame offers no resizing
  EXPECT_EQ(f.windowTitle().toStdString(), "Clipsmith 4.0");
  EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);

  struct TCase {
    const char* Name;
    const char* Parent;
    QRect Geometry;  // relative to the parent; width/height 0: not checked
  };
  const TCase cases[] = {
      {"PanelToolBar", "FormMain", {0, 0, 900, 46}},
      {"PanelBand", "FormMain", {0, 46, 900, 8}},
      {"PanelAG", "FormMain", {0, 54, 900, 485}},
      {"PanelStatusBar", "FormMain", {0, 539, 900, 22}},
      {"BtnOpen", "PanelToolBar", {24, 0, 46, 46}},
      {"BtnEmail", "PanelToolBar", {84, 0, 46, 46}},
      {"BtnWebsite", "PanelToolBar", {144, 0, 46, 46}},
      {"BtnHelp", "PanelToolBar", {204, 0, 46, 46}},
      {"BtnAbout", "PanelToolBar", {264, 0, 46, 46}},
      {"PanelParam", "PanelAG", {560, 0, 332, 477}},  // right 8, bottom 8
      {"PanelPlayer", "PanelAG", {0, 0, 556, 485}},   // up to the panel's left margin of 4
      {"PanelPlayerBtn", "PanelPlayer", {8, 439, 542, 38}},
      {"BtnPlayerOpen", "PanelPlayerBtn", {177, 6, 28, 25}},
      {"BtnPlayerPlay", "PanelPlayerBtn", {207, 6, 28, 25}},
      {"BtnPlayerStop", "PanelPlayerBtn", {237, 6, 28, 25}},
      {"BtnPlayerSMStart", "PanelPlayerBtn", {272, 6, 28, 25}},
      {"BtnPlayerSMStop", "PanelPlayerBtn", {302, 6, 28, 25}},
      {"BtnPlayerNextFrame", "PanelPlayerBtn", {337, 6, 28, 25}},
      {"LabelSpecialAVI", "PanelParam", {11, 9, 0, 0}},
      {"LabelStartFrm", "PanelParam", {19, 33, 0, 0}},
      {"EditStartFrame", "PanelParam", {90, 32, 70, 22}},
      {"LabelEndFrm", "PanelParam", {26, 62, 0, 0}},
      {"EditEndFrame", "PanelParam", {90, 60, 70, 22}},
      {"LabelStep", "PanelParam", {166, 34, 0, 0}},
      {"EditStep", "PanelParam", {239, 32, 70, 22}},
      {"CheckBoxCrop", "PanelParam", {11, 91, 0, 0}},
      {"EditLeft", "PanelParam", {90, 113, 70, 22}},
      {"EditTop", "PanelParam", {90, 141, 70, 22}},
      {"EditCropW", "PanelParam", {215, 113, 70, 22}},
      {"EditCropH", "PanelParam", {215, 141, 70, 22}},
      {"CheckboxResize", "PanelParam", {11, 173, 0, 0}},
      {"EditGIFW", "PanelParam", {91, 195, 70, 22}},
      {"EditGIFH", "PanelParam", {91, 223, 70, 22}},
      {"ImageCP", "PanelParam", {161, 208, 24, 25}},
      {"CheckBoxCP", "PanelParam", {182, 210, 0, 0}},
      {"EditLooping", "PanelParam", {91, 267, 70, 22}},
      {"Label12", "PanelParam", {170, 269, 0, 0}},
      {"EditDelay", "PanelParam", {91, 295, 70, 22}},
      {"Label13", "PanelParam", {170, 297, 0, 0}},
      {"CheckBoxGray", "PanelParam", {11, 333, 0, 0}},
      {"CheckBoxOptimize", "PanelParam", {170, 333, 0, 0}},
      {"BtnMakeGIF", "PanelParam", {102, 391, 110, 42}},
      {"BtnCancelGIF", "PanelParam", {102, 391, 110, 42}},
      {"EditMaxSize", "PanelParam", {215, 358, 70, 22}},
      {"LabelMaxSizeUnit", "PanelParam", {289, 360, 0, 0}},
      {"LabelSizeFigure", "PanelParam", {11, 441, 310, 34}},
      {"LabelSBLeft", "PanelStatusBar", {5, 0, 205, 22}},
      {"LabelSBCenter", "PanelStatusBar", {210, 0, 133, 22}},
      {"LabelSBRight", "PanelStatusBar", {343, 0, 557, 22}},
      {"ProgressBar1", "PanelStatusBar", {338, 2, 562, 20}},
  };
  for (const TCase& c : cases) {
    auto* w = f.findChild<QWidget*>(c.Name);
    ASSERT_NE(w, nullptr) << c.Name;
    EXPECT_EQ(w->parentWidget()->objectName().toStdString(), c.Parent) << c.Name;
    EXPECT_EQ(w->pos(), c.Geometry.topLeft()) << c.Name;
    if (c.Geometry.width()) {
      EXPECT_EQ(w->size(), c.Geometry.size()) << c.Name;
    }
  }
  // The video and the seek bar are placed in window coordinates; the focus sink lies outside.
  EXPECT_EQ(QRect(InForm(f, f.VideoWindow1), f.VideoWindow1->size()), QRect(8, 57, 542, 396));
  EXPECT_EQ(QRect(InForm(f, f.TrackBar), f.TrackBar->size()), QRect(3, 459, 553, 28));
  EXPECT_EQ(f.BtnOnlyForFocus->pos(), QPoint(-100, 489));
  EXPECT_EQ(f.TrackBar->PageSize(), 100);
  EXPECT_EQ(f.TrackBar->TimerInterval(), 10u);
  EXPECT_FALSE(f.ProgressBar1->isVisibleTo(&f));
  // Pause shares Play's place.
  EXPECT_EQ(f.BtnPlayerPause->x(), f.BtnPlayerPlay->x());

  // Right-aligned labels end just in front of their fields.
  const std::pair<QLabel*, QLineEdit*> rightAligned[] = {
      {f.LabelLeft, f.EditLeft},   {f.LabelTop, f.EditTop},   {f.LabelCropWidth, f.EditCropW},
      {f.LabelCropHeight, f.EditCropH}, {f.LabelFrmW, f.EditGIFW}, {f.LabelFrmH, f.EditGIFH},
      {f.LabelLoops, f.EditLooping}, {f.LabelDelay, f.EditDelay}, {f.LabelMaxSize, f.EditMaxSize}};
  for (auto [label, field] : rightAligned) {
    EXPECT_TRUE(label->alignment() & Qt::AlignRight) << label->objectName().toStdString();
    EXPECT_EQ(label->geometry().right() + 1, field->x() - 3) << label->objectName().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << label->objectName().toStdString();
  }
  // Every label's text fits the panel.
  for (QLabel* l : f.PanelParam->findChildren<QLabel*>())
    EXPECT_LE(l->x() + l->fontMetrics().horizontalAdvance(l->text()), f.PanelParam->width()) << l->objectName().toStdString();
  // The two boxes of the row below Frame Delay show their whole texts side by side.
  for (QCheckBox* c : {f.CheckBoxGray, f.CheckBoxOptimize})
    EXPECT_LE(c->sizeHint().width(), c->width()) << c->objectName().toStdString();
  EXPECT_LE(f.CheckBoxGray->geometry().right(), f.CheckBoxOptimize->x());
  EXPECT_LE(f.CheckBoxOptimize->geometry().right(), f.PanelParam->width() - 2);
  EXPECT_FALSE(f.BtnCancelGIF->isVisibleTo(&f));
  // The quality field opens the row: its label ends just in front of it.
  EXPECT_EQ(f.EditQuality->geometry(), QRect(91, 358, 44, 22));
  EXPECT_EQ(f.LabelQuality->geometry().right() + 1, 88);
  EXPECT_TRUE(f.LabelQuality->alignment() & Qt::AlignRight);
  EXPECT_TRUE(f.EditQuality->text().isEmpty());
  // The size limit's row: its label on the same line as the field's text, the unit after the
  // field, all in the row. The size figure spans the panel below Make GIF, centred, with room for
  // a second line.
  EXPECT_EQ(f.LabelMaxSize->y(), 360);
  EXPECT_EQ(f.LabelMaxSizeUnit->x(), f.EditMaxSize->geometry().right() + 5);
  for (QWidget* w : std::initializer_list<QWidget*>{f.LabelQuality, f.EditQuality, f.LabelMaxSize, f.EditMaxSize,
                                                    f.LabelMaxSizeUnit})
    EXPECT_TRUE(QRect(8, 358, 316, 23).contains(w->geometry())) << w->objectName().toStdString();
  EXPECT_LE(f.EditQuality->geometry().right(), f.LabelMaxSize->x());
  EXPECT_TRUE(f.LabelSizeFigure->alignment() & Qt::AlignHCenter);
  EXPECT_GE(f.LabelSizeFigure->height(), 2 * f.LabelSizeFigure->fontMetrics().lineSpacing());
  EXPECT_TRUE(f.LabelSizeFigure->text().isEmpty());
  EXPECT_TRUE(f.EditMaxSize->text().isEmpty());
  // Nothing else overlaps the size figure.
  for (QWidget* w : f.PanelParam->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w != f.LabelSizeFigure) {
      EXPECT_FALSE(w->geometry().intersects(f.LabelSizeFigure->geometry())) << w->objectName().toStdString();
    }
  }
}

// Captions, initial texts and states, colours and font heights.
TEST(MainWindow, CaptionsInitialTextsAndFonts) {
  TFormHarness h;
  TFormMain& f = h.Form;
  struct TText {
    QWidget* Control;
    const char* Text;
    bool Enabled;
  };
  const TText texts[] = {
      {f.LabelSpecialAVI, "Specify the time range of source AVI file : ", true},
      {f.LabelStartFrm, "Start Time:", true},
      {f.EditStartFrame, "0", false},
      {f.LabelEndFrm, "End Time:", true},
      {f.EditEndFrame, "0", false},
      {f.LabelStep, "Frame Step:", true},
      {f.EditStep, "2", true},
      {f.CheckBoxCrop, "Crop the source  (Pixels)", true},
      {f.LabelLeft, "From  Left:", false},
      {f.EditLeft, "0", false},
      {f.LabelTop, "Top:", false},
      {f.EditTop, "0", false},
      {f.LabelCropWidth, "Width:", false},
      {f.EditCropW, "1", false},
      {f.LabelCropHeight, "Height:", false},
      {f.EditCropH, "1", false},
      {f.CheckboxResize, "Resize the source  (Pixels)", true},
      {f.LabelFrmW, "GIF Width:", false},
      {f.EditGIFW, "1", false},
      {f.LabelFrmH, "GIF Height:", false},
      {f.EditGIFH, "1", false},
      {f.CheckBoxCP, "Constrain Proportions", false},
      {f.LabelLoops, "Loop:", true},
      {f.EditLooping, "0", true},
      {f.Label12, "(0 means loop forever)", true},
      {f.LabelDelay, "Frame Delay:", true},
      {f.EditDelay, "100", true},
      {f.Label13, "Milliseconds", true},
      {f.CheckBoxGray, "256 grayscale GIF image", true},
      {f.CheckBoxOptimize, "Optimize", true},
  };
  for (const TText& t : texts) {
    QString text;
    if (auto* l = qobject_cast<QLabel*>(t.Control)) text = l->text();
    if (auto* e = qobject_cast<QLineEdit*>(t.Control)) text = e->text();
    if (auto* c = qobject_cast<QCheckBox*>(t.Control)) text = c->text();
    EXPECT_EQ(text.toStdString(), t.Text) << t.Control->objectName().toStdString();
    EXPECT_EQ(t.Control->isEnabled(), t.Enabled) << t.Control->objectName().toStdString();
  }
  EXPECT_FALSE(f.CheckBoxCrop->isChecked());
  EXPECT_FALSE(f.CheckboxResize->isChecked());
  EXPECT_TRUE(f.CheckBoxCP->isChecked());
  EXPECT_FALSE(f.CheckBoxGray->isChecked());
  EXPECT_FALSE(f.CheckBoxOptimize->isChecked());
  EXPECT_TRUE(f.ImageCP->isVisibleTo(&f));
  EXPECT_FALSE(f.ImageCP->isEnabled());
  // The initial texts are the reset values.
  std::vector<std::string> before;
  for (QLineEdit* e : f.NumericFields()) before.push_back(e->text().toStdString());
  f.ResetOptions();
  std::vector<std::string> after;
  for (QLineEdit* e : f.NumericFields()) after.push_back(e->text().toStdString());
  EXPECT_EQ(before, after);

  // Tahoma's metrics hold the layout: the free one is used where it is installed.
  if (std::filesystem::exists("/usr/share/wine/fonts/tahoma.ttf")) {
    EXPECT_EQ(SkinFontFamily().toStdString(), "Tahoma");
    EXPECT_EQ(QFontInfo(f.LabelStep->font()).family().toStdString(), "Tahoma");
  }
  EXPECT_EQ(f.font().pixelSize(), 11);
  EXPECT_EQ(f.LabelStep->font().pixelSize(), 13);
  EXPECT_TRUE(f.LabelSpecialAVI->font().bold());
  EXPECT_FALSE(f.LabelStep->font().bold());
  EXPECT_EQ(f.EditStep->font().pixelSize(), 12);
  EXPECT_EQ(f.CheckBoxCrop->font().pixelSize(), 11);
  EXPECT_EQ(f.LabelSBRight->font().pixelSize(), 12);
  EXPECT_EQ(f.LabelStep->palette().color(QPalette::WindowText), QColor(216, 228, 248));
  for (TSkLinePanel* p : {f.PanelParam, f.PanelPlayerBtn}) {
    EXPECT_EQ(p->BorderWidth(), 1);
    EXPECT_EQ(p->BorderColor1(), RGBColor(0, 48, 99));
    EXPECT_EQ(p->BorderColor2(), clBlack);
    EXPECT_EQ(p->BorderColor3(), clBlack);
    EXPECT_EQ(p->Color(), RGBColor(99, 101, 156));
  }
  EXPECT_EQ(f.PanelAG->Color(), RGBColor(99, 101, 156));
  for (TSkImgPanel* p : {f.PanelToolBar, f.PanelBand, f.PanelStatusBar}) EXPECT_EQ(p->DrawStyle(), TSkDrawStyle::suiTile);
}

// Each check box enables exactly its group; the chain picture follows the clicks.
TEST(MainWindow, EnablingRulesAndTheChainPicture) {
  TFormHarness h;
  TFormMain& f = h.Form;
  const std::vector<QWidget*> crop = {f.LabelTop, f.LabelLeft, f.LabelCropWidth, f.LabelCropHeight,
                                      f.EditTop,  f.EditLeft,  f.EditCropW,      f.EditCropH};
  const std::vector<QWidget*> resize = {f.LabelFrmW, f.LabelFrmH, f.EditGIFW, f.EditGIFH, f.ImageCP, f.CheckBoxCP};
  struct TCase {
    bool Crop, Resize;
  };
  for (TCase c : {TCase{true, false}, TCase{true, true}, TCase{false, true}, TCase{false, false}}) {
    h.Check(f.CheckBoxCrop, c.Crop);
    h.Check(f.CheckboxResize, c.Resize);
    for (QWidget* w : crop) EXPECT_EQ(w->isEnabled(), c.Crop) << w->objectName().toStdString();
    for (QWidget* w : resize) EXPECT_EQ(w->isEnabled(), c.Resize) << w->objectName().toStdString();
    // The other fields never change.
    EXPECT_TRUE(f.EditStep->isEnabled());
    EXPECT_TRUE(f.EditLooping->isEnabled());
    EXPECT_FALSE(f.EditStartFrame->isEnabled());
  }
  h.Check(f.CheckboxResize, true);
  // Each click turns the picture's visibility around, whatever the box says.
  for (bool visible : {false, true, false}) {
    f.CheckBoxCP->click();
    EXPECT_EQ(f.ImageCP->isVisibleTo(&f), visible);
  }
  EXPECT_FALSE(f.CheckBoxCP->isChecked());
  EXPECT_FALSE(f.ImageCP->isVisibleTo(&f));
  f.CheckBoxCPClick();  // called without a click: the picture turns, the box stays
  EXPECT_TRUE(f.ImageCP->isVisibleTo(&f));
  EXPECT_FALSE(f.CheckBoxCP->isChecked());
}

// The proportional size link, typed as the user types.
TEST(MainWindow, ProportionalSizeCases) {
  struct TCase {
    const char* Name;
    bool Crop;
    const char *CropW, *CropH;
    bool TypeIntoWidth;
    const char* Keys;  // typed after emptying the field; "" empties it only
    const char* Width;
    const char* Height;
  };
  const TCase cases[] = {
      {"640x480, width 320", false, "1", "1", true, "320", "320", "240"},
      {"640x480, height 100 (133.33)", false, "1", "1", false, "100", "133", "100"},
      {"2x1 crop, width 1 (0.5 to even)", true, "2", "1", true, "1", "1", "0"},
      {"2x1 crop, width 3 (1.5 to even)", true, "2", "1", true, "3", "3", "2"},
      {"crop 0 wide: emptied", true, "0", "10", true, "5", "5", ""},
      {"cleared width leaves the height", false, "1", "1", true, "", "", "77"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TShownForm h;
    TFormMain& f = h.Form;
    f.SourceVideoWidth = 640;
    f.SourceVideoHeight = 480;
    h.Check(f.CheckboxResize, true);
    h.Check(f.CheckBoxCrop, c.Crop);
    h.SetText(f.EditCropW, c.CropW);
    h.SetText(f.EditCropH, c.CropH);
    h.SetText(f.EditGIFW, "55");  // set by the program: no focus, no link
    h.SetText(f.EditGIFH, "77");
    EXPECT_EQ(f.EditGIFH->text().toStdString(), "77");
    QLineEdit* typed = c.TypeIntoWidth ? f.EditGIFW : f.EditGIFH;
    h.Clear(typed);
    h.Type(typed, QString::fromLatin1(c.Keys));
    EXPECT_EQ(f.EditGIFW->text().toStdString(), c.Width);
    EXPECT_EQ(f.EditGIFH->text().toStdString(), c.Height);
    EXPECT_TRUE(h.Warnings.empty());
    EXPECT_TRUE(h.Reported.empty());
  }
}

TEST(MainWindow, ProportionalSizeOnlyWhenLinkedAndWithAReadableCrop) {
  TShownForm h;
  TFormMain& f = h.Form;
  f.SourceVideoWidth = 640;
  f.SourceVideoHeight = 480;
  h.Check(f.CheckboxResize, true);
  f.CheckBoxCP->click();  // unlinked
  h.SetText(f.EditGIFH, "9");
  h.Clear(f.EditGIFW);
  h.Type(f.EditGIFW, "320");
  EXPECT_EQ(f.EditGIFH->text().toStdString(), "9");
  f.CheckBoxCP->click();
  // With crop on and a crop field empty the reference cannot be read: the error goes to the
  // error reporting and the other field stays.
  h.Check(f.CheckBoxCrop, true);
  h.SetText(f.EditCropW, "");
  h.Type(f.EditGIFW, "0");
  EXPECT_EQ(f.EditGIFH->text().toStdString(), "9");
  ASSERT_EQ(h.Reported.size(), 1u);
  EXPECT_EQ(h.Reported[0], "'' is not a valid integer value");
  // No video loaded: the reference is 0 wide and the other field empties.
  h.Check(f.CheckBoxCrop, false);
  f.SourceVideoWidth = 0;
  h.Type(f.EditGIFW, "1");
  EXPECT_EQ(f.EditGIFH->text().toStdString(), "");
}

// A typed character passes when it is a digit; any other printable one beeps and warns. The
// editing keys (control characters: Backspace, Enter, Escape, Ctrl+A, C, V, X, Z) do their work.
TEST(MainWindow, DigitsOnlyInTheNumericFields) {
  TShownForm h;
  TFormMain& f = h.Form;
  struct TKey {
    QChar Char;
    bool Passes;
  };
  const TKey keys[] = {{'0', true},       {'5', true},       {'9', true},         {QChar(8), true}, {QChar(13), true},
                       {QChar(27), true}, {QChar(22), true}, {QChar(127), true},  {'-', false},     {'a', false},
                       {' ', false},      {'.', false},      {QChar(0xB2), false}};
  for (const TKey& k : keys) {
    h.Warnings.clear();
    EXPECT_EQ(f.OnlyNumEditKeyPress(k.Char), k.Passes) << int(k.Char.unicode());
    EXPECT_EQ(h.Warnings.size(), k.Passes ? 0u : 1u) << int(k.Char.unicode());
  }
  h.Warnings.clear();
  h.Beeps = 0;
  h.Check(f.CheckBoxCrop, true);
  h.Check(f.CheckboxResize, true);
  std::size_t typedInto = 0;
  for (QLineEdit* e : f.NumericFields()) {
    if (!e->isEnabled()) continue;  // the mark fields take no keys
    ++typedInto;
    h.SetText(e, "12");
    e->setFocus();
    e->end(false);
    QTest::keyClick(e, Qt::Key_Return);
    QTest::keyClick(e, Qt::Key_Escape);
    QTest::keyClick(e, Qt::Key_A);
    QTest::keyClick(e, Qt::Key_Space);
    QTest::keyClick(e, Qt::Key_3);
    QTest::keyClick(e, Qt::Key_Left);  // keys without a character are no typing
    QTest::keyClick(e, Qt::Key_Backspace);
    EXPECT_EQ(e->text().toStdString(), "13") << e->objectName().toStdString();
  }
  // Step, the crop's four, the size's two, loop, delay, the quality and the size limit.
  EXPECT_EQ(typedInto, 11u);
  EXPECT_EQ(h.Warnings.size(), 2u * typedInto);
  EXPECT_EQ(h.Beeps, 2 * int(typedInto));
  EXPECT_EQ(h.Warnings.front(), (TMessage{"Error input, only accept integer!", "Warning"}));
}

// The clipboard keys work in a number field; pasted text that is not all digits is refused with
// a beep and the field keeps its text, wherever it comes from (keys, the context menu, the
// middle button: all of them insert).
TEST(MainWindow, NumberFieldsEditAndRefuseNonDigitPastes) {
  TShownForm h;
  TFormMain& f = h.Form;
  QLineEdit* e = f.EditDelay;
  e->setFocus();
  QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(e->selectedText().toStdString(), "100");
  QTest::keyClick(e, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(e, Qt::Key_End);
  QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(e->text().toStdString(), "100100");
  QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e->text().toStdString(), "100");
  QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(e, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(e->text().toStdString(), "");
  EXPECT_TRUE(h.Warnings.empty());
  EXPECT_EQ(h.Beeps, 0);

  struct TPaste {
    const char* Text;
    const char* After;  // over "45", caret at the end
  };
  const TPaste pastes[] = {{"7", "457"}, {"-5", "45"}, {"1 2", "45"}, {"x1", "45"}, {"٣", "45"}, {"", "45"}};
  for (const TPaste& p : pastes) {
    SCOPED_TRACE(p.Text);
    h.Beeps = 0;
    e->setText("45");
    e->end(false);
    QApplication::clipboard()->setText(QString::fromUtf8(p.Text));
    QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e->text().toStdString(), p.After);
    EXPECT_EQ(h.Beeps, std::string(p.After) == "45" && *p.Text ? 1 : 0);
    e->setText("45");
    e->insert(QString::fromUtf8(p.Text));  // what the context menu's Paste and the middle button do
    EXPECT_EQ(e->text().toStdString(), p.After);
  }
  EXPECT_TRUE(h.Warnings.empty());
}

// Every button's hint in slot 2, cleared on leaving; Pause and Make GIF show none.
TEST(MainWindow, HoverHintsAndTheirClearing) {
  TFormHarness h;
  TFormMain& f = h.Form;
  struct THint {
    TSkImgBtn* Button;
    const char* Hint;  // nullptr: none
  };
  const THint hints[] = {
      {f.BtnOpen, "[Tips] Click to import a file to convert"},
      {f.BtnEmail, "[Tips] If you have any questions or concerns, pls email to us!"},
      {f.BtnWebsite, "[Tips] Click to visit our website"},
      {f.BtnHelp, "Help"},
      {f.BtnAbout, "About"},
      {f.BtnPlayerOpen, "[Tips] Click to import a file to convert"},
      {f.BtnPlayerPlay, "Play"},
      {f.BtnPlayerPause, nullptr},
      {f.BtnPlayerStop, "Stop"},
      {f.BtnPlayerSMStart, "Click to take current position as start time"},
      {f.BtnPlayerSMStop, "Click to take current position as end time"},
      {f.BtnPlayerNextFrame, "Step"},
  };
  for (const THint& t : hints) {
    f.SetStatusBar(2, "before");
    Enter(t.Button);
    EXPECT_EQ(f.LabelSBRight->text().toStdString(), t.Hint ? t.Hint : "before") << t.Button->objectName().toStdString();
    Leave(t.Button);
    EXPECT_EQ(f.LabelSBRight->text().toStdString(), "") << t.Button->objectName().toStdString();
  }
  f.SetStatusBar(2, "kept");
  Enter(f.BtnMakeGIF);
  Leave(f.BtnMakeGIF);
  EXPECT_EQ(f.LabelSBRight->text().toStdString(), "kept");
  f.SetStatusBar(0, "left");
  f.SetStatusBar(1, "centre");
  EXPECT_EQ(f.LabelSBLeft->text().toStdString(), "left");
  EXPECT_EQ(f.LabelSBCenter->text().toStdString(), "centre");
}

TEST(MainWindow, StatusBarSlotsByIndex) {
  TFormHarness h;
  TFormMain& f = h.Form;
  auto slotTexts = [&] {
    return std::vector<std::string>{f.LabelSBLeft->text().toStdString(), f.LabelSBCenter->text().toStdString(),
                                    f.LabelSBRight->text().toStdString()};
  };
  struct TCase {
    int Set;  // SetStatusBar(Set, "x") over "a", "b", "c"
    std::vector<std::string> AfterSet;
    int Clear;
    std::vector<std::string> AfterClear;
  };
  const TCase cases[] = {
      {0, {"x", "b", "c"}, 0, {"", "b", "c"}},
      {1, {"a", "x", "c"}, 1, {"a", "", "c"}},
      {2, {"a", "b", "x"}, 2, {"a", "b", ""}},
      {3, {"a", "b", "c"}, 3, {"", "", ""}},
      {-1, {"a", "b", "c"}, -1, {"a", "b", "c"}},
      {4, {"a", "b", "c"}, 4, {"a", "b", "c"}},
  };
  for (const TCase& c : cases) {
    f.SetStatusBar(0, "a");
    f.SetStatusBar(1, "b");
    f.SetStatusBar(2, "c");
    f.SetStatusBar(c.Set, "x");
    EXPECT_EQ(slotTexts(), c.AfterSet) << c.Set;
    f.SetStatusBar(0, "a");
    f.SetStatusBar(1, "b");
    f.SetStatusBar(2, "c");
    f.ClearStatusBar(c.Clear);
    EXPECT_EQ(slotTexts(), c.AfterClear) << c.Clear;
  }
  f.SetStatusBar(2, "tip");
  f.ClearTIPStatusBar();
  EXPECT_EQ(slotTexts(), (std::vector<std::string>{"a", "b", ""}));
}

TEST(MainWindow, PlayerButtonsAreCentred) {
  TShownForm h;
  TFormMain& f = h.Form;
  struct TCase {
    int Width;
    std::vector<int> Lefts;  // open, play, pause, stop, start mark, end mark, next frame
  };
  const TCase cases[] = {
      {542, {177, 207, 207, 237, 272, 302, 337}},
      {600, {206, 236, 236, 266, 301, 331, 366}},
      {189, {0, 30, 30, 60, 95, 125, 160}},
      {187, {0, 30, 30, 60, 95, 125, 160}},  // -1 / 2 truncates toward zero
      {100, {-44, -14, -14, 16, 51, 81, 116}},
  };
  for (const TCase& c : cases) {
    f.PanelPlayerBtn->resize(c.Width, 38);  // the resize handler runs
    std::vector<int> lefts;
    for (TSkImgBtn* b : {f.BtnPlayerOpen, f.BtnPlayerPlay, f.BtnPlayerPause, f.BtnPlayerStop, f.BtnPlayerSMStart,
                         f.BtnPlayerSMStop, f.BtnPlayerNextFrame})
      lefts.push_back(b->x());
    EXPECT_EQ(lefts, c.Lefts) << c.Width;
  }
}

// FormShow places Make GIF and clears the converting flag; the seek bar hands its focus on.
TEST(MainWindow, FormShowAndTheFocusSink) {
  TShownForm h;
  TFormMain& f = h.Form;
  EXPECT_TRUE(f.BtnMakeGIF->isVisible());
  EXPECT_EQ(f.BtnMakeGIF->x(), 102);
  f.BtnMakeGIF->hide();
  f.BtnMakeGIF->move(5, f.BtnMakeGIF->y());
  f.Job.IsConverting = true;
  f.FormShow();
  EXPECT_TRUE(f.BtnMakeGIF->isVisible());
  EXPECT_EQ(f.BtnMakeGIF->x(), 102);
  EXPECT_FALSE(f.Job.IsConverting);

  f.TrackBar->setFocus();
  EXPECT_FALSE(f.TrackBar->hasFocus());
  EXPECT_TRUE(f.BtnOnlyForFocus->hasFocus());
}

TEST(MainWindow, ToolButtonsOpenTheirTargets) {
  TShownForm h;
  TFormMain& f = h.Form;
  QTest::mouseClick(f.BtnEmail, Qt::LeftButton);
  QTest::mouseClick(f.BtnWebsite, Qt::LeftButton);
  QTest::mouseClick(f.BtnHelp, Qt::LeftButton);
  QTest::mouseClick(f.BtnHelp, Qt::RightButton);  // the right button is ignored
  ASSERT_EQ(h.Opened.size(), 3u);
  EXPECT_EQ(h.Opened[0], "mailto:support@clipsmith.app?SUBJECT=Clipsmith 4.0");
  EXPECT_EQ(h.Opened[1].rfind("https://", 0), 0u);
  // The help page is the local one installed with the program.
  EXPECT_TRUE(h.Opened[2].ends_with("/csm-help.html")) << h.Opened[2];
  EXPECT_TRUE(std::filesystem::is_regular_file(h.Opened[2])) << h.Opened[2];
}

// The keys: Ctrl+O opens, Space plays and pauses, Right steps, Ctrl+[ and Ctrl+] mark (also from
// a number field), Ctrl+Q closes; in a numeric field Space is typing, and meets the digits-only
// rule.
TEST(MainWindow, Keys) {
  TShownForm h;
  TFormMain& f = h.Form;
  int asked = 0;
  f.Host.AskOpenFileName = [&](const std::string&) {
    ++asked;
    return std::optional<std::string>(ClipPath(kLosslessClip));
  };
  f.BtnOnlyForFocus->setFocus();
  QTest::keyClick(&f, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(f.FilterGraph1.State(), TGraphState::gsPlaying);
  QTest::keyClick(f.BtnOnlyForFocus, Qt::Key_Space);
  EXPECT_EQ(f.FilterGraph1.State(), TGraphState::gsPaused);
  EXPECT_EQ(f.BtnPlayerPlay->y(), 6);
  QTest::keyClick(f.BtnOnlyForFocus, Qt::Key_Space);
  EXPECT_EQ(f.FilterGraph1.State(), TGraphState::gsPlaying);
  QTest::keyClick(f.BtnOnlyForFocus, Qt::Key_Space);
  ASSERT_EQ(f.FilterGraph1.State(), TGraphState::gsPaused);
  const int steps = h.Spy->Steps;
  QTest::keyClick(f.BtnOnlyForFocus, Qt::Key_Right);
  EXPECT_EQ(h.Spy->Steps, steps + 1);

  h.Warnings.clear();
  f.EditDelay->setFocus();
  QTest::keyClick(f.EditDelay, Qt::Key_Space);
  EXPECT_EQ(f.FilterGraph1.State(), TGraphState::gsPaused);
  EXPECT_EQ(h.Warnings.size(), 1u);

  // Marks from the keyboard, the focus in a number field.
  ASSERT_TRUE(PumpUntil([&] { return f.TrackBar->Position() > 0; }));
  const int start = f.TrackBar->Position();
  QTest::keyClick(f.EditDelay, Qt::Key_BracketLeft, Qt::ControlModifier);
  EXPECT_EQ(f.TrackBar->SelStart(), start);
  QTest::keyClick(f.EditDelay, Qt::Key_Right);  // the field's own key: the caret, not a step
  EXPECT_EQ(h.Spy->Steps, steps + 1);
  f.BtnOnlyForFocus->setFocus();
  QTest::keyClick(f.BtnOnlyForFocus, Qt::Key_Right);
  ASSERT_TRUE(PumpUntil([&] { return f.TrackBar->Position() > start; }));
  f.EditStep->setFocus();
  QTest::keyClick(f.EditStep, Qt::Key_BracketRight, Qt::ControlModifier);
  EXPECT_EQ(f.TrackBar->SelEnd(), f.TrackBar->Position());
  EXPECT_GT(f.TrackBar->SelEnd(), start);
  EXPECT_NE(f.EditEndFrame->text().toStdString(), "0");
  EXPECT_EQ(f.EditStep->text().toStdString(), "2");
  EXPECT_EQ(h.Warnings.size(), 1u);

  QTest::keyClick(&f, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(f.isVisible());
}

// A video dropped on the window opens as the open button would.
TEST(MainWindow, DroppedVideoOpens) {
  TShownForm h;
  TFormMain& f = h.Form;
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(ClipPath(kLosslessClip)))});
  QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&f, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&f, &drop);
  EXPECT_TRUE(PumpUntil([&] { return f.SourceVideoWidth == unsigned(kClipWidth); }));
  EXPECT_EQ(f.LabelSBCenter->text().toStdString(), "Frame: 64 x 48");
  EXPECT_EQ(f.Settings().AVIFileName, kLosslessClip);
  // Something that is no local file is refused.
  QMimeData web;
  web.setUrls({QUrl("https://example.org/a.mp4")});
  QDragEnterEvent refused(QPoint(300, 200), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
  refused.setAccepted(false);
  QCoreApplication::sendEvent(&f, &refused);
  EXPECT_FALSE(refused.isAccepted());
}

TEST(AboutBox, VersionTextAndClickCloses) {
  TFormHarness h;
  Tformabout about(&h.Form);
  EXPECT_EQ(about.size(), QSize(402, 252));
  EXPECT_TRUE(about.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(about.panel_help->geometry(), QRect(1, 1, 400, 250));
  EXPECT_EQ(about.panel_help->DrawStyle(), TSkDrawStyle::suiNormal);
  EXPECT_EQ(about.panel_help->Picture().Width(), 400);
  EXPECT_EQ(about.lb_version->pos(), QPoint(293, 62));
  EXPECT_TRUE(about.lb_version->font().bold());
  EXPECT_EQ(about.lb_version->font().pixelSize(), 11);
  about.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&about));
  EXPECT_EQ(about.lb_version->text().toStdString(), "Version:  4.0");
  QTest::mouseClick(about.panel_help, Qt::RightButton, {}, QPoint(100, 100));
  EXPECT_TRUE(about.isVisible());
  // A click anywhere, the version label included, closes it.
  QTest::mouseClick(about.lb_version, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_FALSE(about.isVisible());
}

TEST(RangeErrorDialog, LayoutAndOK) {
  TFormHarness h;
  TFormSelectRangeError d(&h.Form);
  EXPECT_EQ(d.windowTitle().toStdString(), "Error");
  EXPECT_EQ(d.size(), QSize(359, 181));
  struct TPlace {
    QWidget* Control;
    QPoint Pos;
    const char* Text;
  };
  const TPlace places[] = {
      {d.ImageWarning, {24, 32}, nullptr},
      {d.Label1, {64, 40}, "Please use the button"},
      {d.ImageStart, {192, 36}, nullptr},
      {d.Label2, {228, 40}, "and"},
      {d.ImageEnd, {254, 36}, nullptr},
      {d.Label3, {288, 40}, "to select"},
      {d.Label4, {64, 67}, "the range of video to convert."},
  };
  for (const TPlace& p : places) {
    EXPECT_EQ(p.Control->mapTo(&d, QPoint(0, 0)), p.Pos) << p.Control->objectName().toStdString();
    if (p.Text) {
      auto* l = qobject_cast<QLabel*>(p.Control);
      EXPECT_EQ(l->text().toStdString(), p.Text);
      EXPECT_EQ(l->font().pixelSize(), 12);
    }
  }
  // The text in front of each picture ends before it.
  EXPECT_LE(d.Label1->x() + d.Label1->fontMetrics().horizontalAdvance(d.Label1->text()), d.ImageStart->x());
  EXPECT_LE(d.Label2->x() + d.Label2->fontMetrics().horizontalAdvance(d.Label2->text()), d.ImageEnd->x());
  EXPECT_EQ(d.PanelBottom->geometry(), QRect(0, 125, 359, 56));
  EXPECT_EQ(d.Button1->geometry(), QRect(272, 15, 75, 28));
  EXPECT_EQ(d.Button1->text().toStdString(), "OK");
  d.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
  QTest::mouseClick(d.Button1, Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
}

// The grey box is read: ticked, every frame is the reference frame reduced to the 256 greys;
// ticked and unticked again, the colour GIF comes out as it always did.
TEST(MainWindow, GrayBoxMakesAGreyGifAndUntickedChangesNothing) {
  auto run = [](bool tick, bool untick) {
    TFormHarness h;
    h.Load(kLosslessClip);
    h.Marks(30, 100);
    h.SetText(h.Form.EditStep, "3");
    if (tick) h.Check(h.Form.CheckBoxGray, true);
    if (untick) h.Check(h.Form.CheckBoxGray, false);
    EXPECT_TRUE(h.MakeGif());
    EXPECT_TRUE(h.Errors.empty() && h.Reported.empty());
    return std::make_pair(ReadBytes(h.Out / "out.gif"), h.CapturedFrames());
  };
  const auto [colour, frames] = run(false, false);
  const auto [again, framesAgain] = run(true, true);
  EXPECT_TRUE(again == colour);
  const auto [grey, greyFrames] = run(true, false);
  ASSERT_EQ(greyFrames, frames);

  TScratchDir dir("gray-expected");
  TSkGIF want;
  want.SetGrayScale(true);
  want.GIFFileName = dir / "want.gif";
  for (int i : frames) {
    TBitmap f = ReferenceFrames(kLosslessClip).at(std::size_t(i));
    want.AddFrame(f);
  }
  want.SaveToDisk();
  const auto got = clipsmith::testing::DecodeWithGiflib(grey);
  const auto expected = clipsmith::testing::DecodeWithGiflib(ReadBytes(want.GIFFileName));
  ASSERT_TRUE(got.Ok && expected.Ok);
  EXPECT_TRUE(FrameColors(got) == FrameColors(expected));
  for (const auto& rgb : FrameColors(got))
    for (std::size_t p = 0; p + 2 < rgb.size(); p += 3) {
      ASSERT_EQ(rgb[p], rgb[p + 1]);
      ASSERT_EQ(rgb[p], rgb[p + 2]);
    }
}

// Values Make GIF cannot use are refused after the save dialog with a message naming the field;
// no step is taken and nothing is written. A crop partly outside the frame is kept.
TEST(MainWindow, RefusedValuesNameTheirFieldAndWriteNothing) {
  struct TCase {
    const char* Name;
    std::function<void(TFormHarness&)> Set;
    std::string Message;  // "" : accepted
  };
  auto crop = [](const char* x, const char* y, const char* w, const char* hgt) {
    return [=](TFormHarness& h) {
      h.Check(h.Form.CheckBoxCrop, true);
      h.SetText(h.Form.EditLeft, x);
      h.SetText(h.Form.EditTop, y);
      h.SetText(h.Form.EditCropW, w);
      h.SetText(h.Form.EditCropH, hgt);
    };
  };
  auto size = [](const char* w, const char* hgt) {
    return [=](TFormHarness& h) {
      h.Check(h.Form.CheckboxResize, true);
      h.SetText(h.Form.EditGIFW, w);
      h.SetText(h.Form.EditGIFH, hgt);
    };
  };
  auto field = [](QLineEdit* TFormMain::*f, const char* text) {
    return [=](TFormHarness& h) { h.SetText(h.Form.*f, text); };
  };
  const TCase cases[] = {
      {"crop width 0", crop("0", "0", "0", "10"), "The crop Width must lie in 1..65535 pixels, not 0."},
      {"crop height 0", crop("0", "0", "10", "0"), "The crop Height must lie in 1..65535 pixels, not 0."},
      {"negative crop width", crop("0", "0", "-20", "10"), "The crop Width must lie in 1..65535 pixels, not -20."},
      {"crop width 65536", crop("0", "0", "65536", "10"), "The crop Width must lie in 1..65535 pixels, not 65536."},
      {"negative left", crop("-1", "0", "10", "10"), "From Left must lie in 0..2147483647 pixels, not -1."},
      {"crop wholly outside", crop("64", "0", "10", "10"),
       "The crop rectangle 64,0,10,10 lies wholly outside the 64 x 48 frame: nothing of the video would be in the "
       "GIF."},
      {"crop partly outside", crop("60", "40", "8", "12"), ""},
      {"GIF width 0", size("0", "48"), "GIF Width must lie in 1..65535 pixels, not 0."},
      {"GIF height 70000", size("64", "70000"), "GIF Height must lie in 1..65535 pixels, not 70000."},
      {"GIF 65535 x 1", size("65535", "1"), ""},
      {"loop 70000", field(&TFormMain::EditLooping, "70000"),
       "Loop must lie in 0..65536, not 70000. A GIF holds no larger loop count; 0 loops forever."},
      {"loop 65536", field(&TFormMain::EditLooping, "65536"), ""},
      {"delay 700000", field(&TFormMain::EditDelay, "700000"),
       "Frame Delay must lie in 0..655359 milliseconds, not 700000. A GIF holds no longer delay."},
      {"delay 655359", field(&TFormMain::EditDelay, "655359"), ""},
      {"quality 0", field(&TFormMain::EditQuality, "0"),
       "Quality must lie in 1..100, not 0. Leave it empty for the usual colours."},
      {"quality 101", field(&TFormMain::EditQuality, "101"),
       "Quality must lie in 1..100, not 101. Leave it empty for the usual colours."},
      {"quality beyond any number", field(&TFormMain::EditQuality, "99999999999"),
       "Quality must lie in 1..100, not -1. Leave it empty for the usual colours."},
      {"quality 1", field(&TFormMain::EditQuality, "1"), ""},
      {"quality 100", field(&TFormMain::EditQuality, "100"), ""},
      {"empty loop and delay keep their fallbacks",
       [](TFormHarness& h) {
         h.SetText(h.Form.EditLooping, "");
         h.SetText(h.Form.EditDelay, "");
       },
       ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFormHarness h;
    h.Load(kLosslessClip);
    h.Marks(30, 50);
    c.Set(h);
    h.Form.BtnMakeGIFClick();
    ASSERT_TRUE(PumpUntil([&] { return !h.Form.Job.IsConverting; }, 20000));
    EXPECT_TRUE(h.Errors.empty() && h.Reported.empty());
    EXPECT_EQ(h.SaveDialogs.size(), 1u);
    if (c.Message.empty()) {
      EXPECT_TRUE(h.Warnings.empty());
      EXPECT_EQ(h.Out.Entries(), std::vector<std::string>{"out.gif"});
      continue;
    }
    EXPECT_EQ(h.Warnings, (std::vector<TMessage>{{c.Message, "Warning"}}));
    EXPECT_EQ(h.Spy->Steps, 0);
    EXPECT_TRUE(h.Cursor.empty());
    EXPECT_FALSE(h.Form.ProgressBar1->isVisible());
    EXPECT_EQ(h.Out.Entries(), std::vector<std::string>{});
  }
}

namespace {

// The state of the controls a job disables, one flag each, and Make GIF against Cancel.
std::vector<bool> JobControlStates(const TFormMain& f) {
  return {f.BtnOpen->isEnabled(),
          f.BtnPlayerOpen->isEnabled(),
          f.BtnPlayerPlay->isEnabled(),
          f.BtnPlayerStop->isEnabled(),
          f.BtnPlayerSMStart->isEnabled(),
          f.BtnPlayerSMStop->isEnabled(),
          f.BtnPlayerNextFrame->isEnabled(),
          f.TrackBar->isEnabled(),
          f.EditStep->isEnabled(),
          f.CheckBoxCrop->isEnabled(),
          f.EditLeft->isEnabled(),
          f.CheckboxResize->isEnabled(),
          f.EditGIFW->isEnabled(),
          f.CheckBoxCP->isEnabled(),
          f.EditLooping->isEnabled(),
          f.EditDelay->isEnabled(),
          f.CheckBoxGray->isEnabled(),
          f.CheckBoxOptimize->isEnabled(),
          f.BtnMakeGIF->isVisibleTo(&f),
          f.BtnCancelGIF->isVisibleTo(&f)};
}

}  // namespace

// While a job runs the player, the seek bar, the open buttons and the options are disabled and
// Cancel stands in Make GIF's place; every end (written, Cancel, Escape, a step error) gives
// them back as the check boxes' rules want them. Cancel and Escape write nothing and keep the
// video, the marks and the options.
TEST(MainWindow, AJobTakesThePlayerAndEveryEndGivesItBack) {
  enum class TEnd { Written, CancelButton, EscapeKey, StepError };
  for (TEnd end : {TEnd::Written, TEnd::CancelButton, TEnd::EscapeKey, TEnd::StepError}) {
    SCOPED_TRACE(int(end));
    TShownForm h;
    TFormMain& f = h.Form;
    h.Load(kLosslessClip);
    h.Marks(30, 150);
    h.SetText(f.EditStep, "1");
    h.Check(f.CheckBoxCrop, true);  // crop fields on, size fields off: the rules come back so
    h.SetText(f.EditCropW, "40");
    const std::vector<bool> before = JobControlStates(f);
    EXPECT_EQ(before, (std::vector<bool>{true, true, true,  true,  true, true, true, true, true, true,
                                         true, true, false, false, true, true, true, true, true, false}));
    h.Spy->DeferSteps = true;
    if (end == TEnd::StepError) h.Spy->FailCanStepFrom = 5;
    std::vector<bool> during;
    h.OnCaptured = [&](int frames) {
      if (frames != 2) return;
      during = JobControlStates(f);
      if (end == TEnd::CancelButton) h.Later([&] { QTest::mouseClick(f.BtnCancelGIF, Qt::LeftButton); });
      if (end == TEnd::EscapeKey) h.Later([&] { QTest::keyClick(&f, Qt::Key_Escape); });
    };
    f.BtnMakeGIFClick();
    ASSERT_TRUE(PumpUntil([&] { return !f.Job.IsConverting; }));
    PumpFor(100);
    EXPECT_EQ(during, (std::vector<bool>{false, false, false, false, false, false, false, false, false, false,
                                         false, false, false, false, false, false, false, false, false, true}));
    EXPECT_EQ(JobControlStates(f), before);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(f.ProgressBar1->isVisible());
    EXPECT_EQ(h.Ended, std::vector<bool>{end == TEnd::Written});
    if (end == TEnd::Written) {
      EXPECT_EQ(h.Out.Entries(), std::vector<std::string>{"out.gif"});
      continue;
    }
    EXPECT_EQ(h.Out.Entries(), std::vector<std::string>{});
    EXPECT_EQ(h.Errors.size(), end == TEnd::StepError ? 1u : 0u);
    EXPECT_LT(h.Captures.size(), 10u);
    // The video, the marks and the options are as they were.
    EXPECT_EQ(f.FilterGraph1.State(), TGraphState::gsPaused);
    EXPECT_EQ(f.SourceVideoWidth, 64u);
    EXPECT_EQ(f.TrackBar->SelStart(), 30);
    EXPECT_EQ(f.TrackBar->SelEnd(), 150);
    EXPECT_EQ(f.EditStep->text().toStdString(), "1");
    EXPECT_EQ(f.EditCropW->text().toStdString(), "40");
    EXPECT_TRUE(f.CheckBoxCrop->isChecked());
    // And Make GIF runs again from there.
    h.Spy->FailCanStepFrom = 0;
    h.Errors.clear();
    h.OnCaptured = nullptr;
    ASSERT_TRUE(h.MakeGif());
    EXPECT_EQ(h.Out.Entries(), std::vector<std::string>{"out.gif"});
  }
}

// Escape does nothing outside a job; the keys that move the player do nothing during one.
TEST(MainWindow, KeysDuringAJob) {
  TShownForm h;
  TFormMain& f = h.Form;
  h.Load(kLosslessClip);
  h.Marks(30, 150);
  QTest::keyClick(&f, Qt::Key_Escape);
  EXPECT_EQ(f.FilterGraph1.State(), TGraphState::gsPaused);
  int opens = 0;
  f.Host.AskOpenFileName = [&](const std::string&) {
    ++opens;
    return std::optional<std::string>();
  };
  h.Spy->DeferSteps = true;
  int marksSeen = -1;
  h.OnCaptured = [&](int frames) {
    if (frames != 1) return;
    h.Later([&] {
      QTest::keyClick(&f, Qt::Key_Space);
      QTest::keyClick(&f, Qt::Key_O, Qt::ControlModifier);
      QTest::keyClick(&f, Qt::Key_BracketLeft, Qt::ControlModifier);
      QTest::keyClick(&f, Qt::Key_BracketRight, Qt::ControlModifier);
      QTest::keyClick(&f, Qt::Key_Return, Qt::ControlModifier);
      marksSeen = f.TrackBar->SelStart() * 1000 + f.TrackBar->SelEnd();
      EXPECT_NE(f.FilterGraph1.State(), TGraphState::gsPlaying);
    });
  };
  ASSERT_TRUE(h.MakeGif());
  EXPECT_EQ(marksSeen, 30 * 1000 + 150);
  EXPECT_EQ(opens, 0);
  EXPECT_EQ(h.SaveDialogs.size(), 1u);
  EXPECT_EQ(h.Out.Entries(), std::vector<std::string>{"out.gif"});
}

// Closing the window while a GIF is made asks first: keep converting, or stop without a file.
TEST(MainWindow, ClosingWhileConvertingAsksFirst) {
  for (bool agree : {false, true}) {
    SCOPED_TRACE(agree ? "stop and close" : "keep converting");
    TShownForm h;
    TFormMain& f = h.Form;
    h.Load(kLosslessClip);
    h.Marks(30, 150);
    h.SetText(f.EditStep, "1");
    int asked = 0;
    f.Host.AskCloseWhileConverting = [&] {
      ++asked;
      return agree;
    };
    h.Spy->DeferSteps = true;
    bool closed = true;
    h.OnCaptured = [&](int frames) {
      if (frames == 2) h.Later([&] { closed = f.close(); });
    };
    f.BtnMakeGIFClick();
    ASSERT_TRUE(PumpUntil([&] { return !f.Job.IsConverting; }));
    PumpFor(50);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(closed, agree);
    EXPECT_EQ(f.isVisible(), !agree);
    EXPECT_EQ(h.Ended, std::vector<bool>{!agree});
    EXPECT_EQ(h.Out.Entries(), agree ? std::vector<std::string>{} : std::vector<std::string>{"out.gif"});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  // Not converting: no question.
  TShownForm h;
  int asked = 0;
  h.Form.Host.AskCloseWhileConverting = [&] { return ++asked, false; };
  EXPECT_TRUE(h.Form.close());
  EXPECT_EQ(asked, 0);
}

namespace {

// What the status bar says of a file of this many bytes: kB and MB with one decimal, in 1000s,
// then the bytes grouped in threes.
std::string SizeText(std::uintmax_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  char size[32];
  if (bytes < 1000000)
    std::snprintf(size, sizeof size, "%.1f kB", double(bytes) / 1e3);
  else
    std::snprintf(size, sizeof size, "%.1f MB", double(bytes) / 1e6);
  std::string grouped = std::to_string(bytes);
  for (int at = int(grouped.size()) - 3; at > 0; at -= 3) grouped.insert(std::size_t(at), ",");
  return std::string(size) + ", " + grouped + " bytes";
}

}  // namespace

// After a conversion slot 2 tells where the GIF went and how large it is; a hint shows over it
// and gives it back on leaving; the next conversion and the next open clear it.
TEST(MainWindow, TheStatusBarTellsWhereTheGifWent) {
  TFormHarness h;
  TFormMain& f = h.Form;
  h.Load(kLosslessClip);
  h.Marks(30, 50);
  std::string during = "?";
  h.OnCaptured = [&](int) { during = f.LabelSBRight->text().toStdString(); };
  ASSERT_TRUE(h.MakeGif());
  const std::uintmax_t bytes = std::filesystem::file_size(h.Out / "out.gif");
  const std::string line = "Saved (" + SizeText(bytes) + "): " + (h.Out / "out.gif");
  EXPECT_EQ(f.LabelSBRight->text().toStdString(), line);
  EXPECT_EQ(f.LabelSBRight->toolTip().toStdString(), h.Out / "out.gif");
  Enter(f.BtnPlayerSMStart);
  EXPECT_EQ(f.LabelSBRight->text().toStdString(), "Click to take current position as start time");
  Leave(f.BtnPlayerSMStart);
  EXPECT_EQ(f.LabelSBRight->text().toStdString(), line);
  // The next conversion: cleared while it runs, the new file's line after.
  h.Marks(0, 190);
  h.SetText(f.EditStep, "1");
  h.SaveAnswer = h.Out / "long.gif";
  ASSERT_TRUE(h.MakeGif());
  EXPECT_EQ(during, "");
  EXPECT_EQ(f.LabelSBRight->text().toStdString(),
            "Saved (" + SizeText(std::filesystem::file_size(h.Out / "long.gif")) + "): " + (h.Out / "long.gif"));
  // The units, on files of known sizes.
  struct TSize {
    std::uintmax_t Bytes;
    const char* Text;
  };
  for (TSize c : {TSize{0, "0 bytes"}, TSize{999, "999 bytes"}, TSize{1000, "1.0 kB, 1,000 bytes"},
                  TSize{2512345, "2.5 MB, 2,512,345 bytes"}}) {
    const std::string file = h.Out / ("size" + std::to_string(c.Bytes));
    std::ofstream{file};
    std::filesystem::resize_file(file, c.Bytes);
    f.ShowSavedGif(file);
    EXPECT_EQ(f.LabelSBRight->text().toStdString(), "Saved (" + std::string(c.Text) + "): " + file);
    EXPECT_EQ(SizeText(c.Bytes), c.Text);
  }
  // A path longer than the slot gives up its middle, the size stays whole.
  const std::string deep = (h.Out.Path() / std::string(120, 'd') / std::string(120, 'e')).string();
  std::filesystem::create_directories(deep);
  f.ShowSavedGif(deep + "/clip.gif");
  const QString shown = f.LabelSBRight->text();
  EXPECT_TRUE(shown.startsWith("Saved (size unknown): ")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("clip.gif")) << shown.toStdString();
  EXPECT_LE(f.LabelSBRight->fontMetrics().horizontalAdvance(shown), f.LabelSBRight->width());
  // Opening a video clears it.
  h.Load(kLosslessClip);
  EXPECT_EQ(f.LabelSBRight->text().toStdString(), "");
  Enter(f.BtnPlayerSMStart);
  Leave(f.BtnPlayerSMStart);
  EXPECT_EQ(f.LabelSBRight->text().toStdString(), "");
}

// The Optimize box reaches the builder; it resets with the other options.
TEST(MainWindow, TheOptimizeBoxReachesTheBuilder) {
  TFormHarness h;
  TFormMain& f = h.Form;
  h.Load(kLosslessClip);
  for (bool on : {false, true}) {
    h.Marks(30, 50);
    h.Check(f.CheckBoxOptimize, on);
    ASSERT_TRUE(h.MakeGif());
    ASSERT_NE(f.Job.Current(), nullptr);
    EXPECT_EQ(f.Job.Current()->Optimize, on);
  }
  EXPECT_TRUE(f.CheckBoxOptimize->isChecked());
  f.ResetOptions();
  EXPECT_FALSE(f.CheckBoxOptimize->isChecked());
}

// The Quality field reaches the builder (empty: the usual reduction) and is emptied where the
// other options are reset; its GIF is read by giflib.
TEST(MainWindow, TheQualityFieldReachesTheBuilder) {
  TFormHarness h;
  TFormMain& f = h.Form;
  h.Load(kLosslessClip);
  for (const char* text : {"", "75"}) {
    SCOPED_TRACE(text);
    h.Marks(30, 50);
    h.SetText(f.EditQuality, text);
    ASSERT_TRUE(h.MakeGif());
    ASSERT_NE(f.Job.Current(), nullptr);
    EXPECT_EQ(f.Job.Current()->Quality, *text ? 75 : 0);
    EXPECT_TRUE(h.Warnings.empty());
    EXPECT_TRUE(h.WrittenGif(h.Out / "out.gif").Ok);
  }
  // Only digits go in, as in the other number fields.
  f.EditQuality->clear();
  QTest::keyClicks(f.EditQuality, "8x0");
  EXPECT_EQ(f.EditQuality->text().toStdString(), "80");
  f.ResetOptions();
  EXPECT_EQ(f.EditQuality->text().toStdString(), "");
}

// When no browser can be started (none on the PATH), the page's path is named in a warning;
// the window goes on meanwhile.
TEST(MainWindow, APageNoBrowserShowsIsNamed) {
  TScratchDir empty("no-browser");
  clipsmith::testing::ScopedEnv path("PATH", empty.Path().string());
  TFormHarness h;
  const std::string page = art::HelpPagePath().toStdString();
  ASSERT_FALSE(page.empty());
  h.Form.OpenPage(page);
  ASSERT_TRUE(PumpUntil([&] { return !h.Warnings.empty(); }, 10000));
  EXPECT_EQ(
      h.Warnings,
      (std::vector<TMessage>{{"No web browser could be started to show the page. It is here:\n" + page, "Warning"}}));
  // The help button goes the same way.
  h.Warnings.clear();
  h.Form.BtnHelpClick();
  ASSERT_TRUE(PumpUntil([&] { return !h.Warnings.empty(); }, 10000));
  EXPECT_EQ(h.Warnings.size(), 1u);
}

/*
 * Lets the conversion form serve as both the conversion job's host and the source of its values.
 * Host calls pass on to the form's own host, progress bar and size figure. Value calls read the
 * form's edits and check boxes at the moment the job asks. Hooks of the form's host that are plain
 * functions are called only when set. Frame step, loops and delay are parsed through StrToIntDef
 * with named fallbacks, while crop, resize and size-limit fields go through StrToInt.
 */
#include "form_conversion.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>

#include "app/main_window.h"
#include "app/size_figure.h"
#include "settings/settings.h"

namespace clipsmith {

namespace {
std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }
}  // namespace

TSettings& TFormConversion::Settings() { return Form.Settings(); }

void TFormConversion::ShowErrorBox(const std::string& text, const std::string& caption) {
  Form.Host.ShowErrorBox(text, caption);
}

void TFormConversion::ShowWarningBox(const std::string& text, const std::string& caption) {
  Form.Host.ShowWarningBox(text, caption);
}

void TFormConversion::ShowRangeError() { Form.Host.ShowRangeError(); }

std::optional<std::string> TFormConversion::AskSaveFileName(const std::string& initialDir,
                                                            const std::string& initialName) {
  return Form.Host.AskSaveFileName(initialDir, initialName);
}

bool TFormConversion::AskPreview() { return Form.Host.AskPreview(); }

void TFormConversion::ShowProgress(int min, int max) {
  // A GIF made to fit a limit is converted in a few passes: the bar starts again with each.
  if (const int pass = Form.Job.Pass(); pass > 0) Form.SizeFigure->SearchPass(pass, Form.Job.Options().MaxSize);
  Form.ProgressBar1->show();
  Form.ProgressBar1->setMaximum(max);
  Form.ProgressBar1->setMinimum(min);
}

void TFormConversion::SetProgress(int position) { Form.ProgressBar1->setValue(position); }

void TFormConversion::HideProgress() { Form.ProgressBar1->hide(); }

// With no cursor hook set, the busy state is not shown.
void TFormConversion::SetBusy(bool busy) {
  if (Form.Host.SetBusyCursor) Form.Host.SetBusyCursor(busy);
}

void TFormConversion::ShowPlayButton() { Form.ShowPlayButton(); }

void TFormConversion::ConfigureBuilder(TSkGIF& gif) {
  if (Form.Host.ConfigureBuilder) Form.Host.ConfigureBuilder(gif);
}

void TFormConversion::FrameCaptured(int frames) {
  if (Form.Host.FrameCaptured) Form.Host.FrameCaptured(frames);
}

void TFormConversion::JobStarted() {
  Form.SizeFigure->JobStarted();
  Form.SetConverting(true);
}

// Converting ends on the form before the size figure and the host's hook hear the result.
void TFormConversion::JobEnded(bool written) {
  Form.SetConverting(false);
  Form.SizeFigure->JobEnded(written);
  if (written) Form.ShowSavedGif(Form.Settings().GIFFileName);
  if (Form.Host.JobEnded) Form.Host.JobEnded(written);
}

int TFormConversion::FrameStep() { return StrToIntDef(Text(Form.EditStep), TOptionDefaults::FrameStepFallback); }
bool TFormConversion::Crop() { return Form.CheckBoxCrop->isChecked(); }
// The job reads the crop fields only while the crop box is ticked, and the resize sizes only while
// Resize is ticked.
int TFormConversion::CropLeft() { return StrToInt(Text(Form.EditLeft)); }
int TFormConversion::CropTop() { return StrToInt(Text(Form.EditTop)); }
int TFormConversion::CropWidth() { return StrToInt(Text(Form.EditCropW)); }
int TFormConversion::CropHeight() { return StrToInt(Text(Form.EditCropH)); }
bool TFormConversion::Resize() { return Form.CheckboxResize->isChecked(); }
int TFormConversion::ResizeWidth() { return StrToInt(Text(Form.EditGIFW)); }
int TFormConversion::ResizeHeight() { return StrToInt(Text(Form.EditGIFH)); }
int TFormConversion::Loops() { return StrToIntDef(Text(Form.EditLooping), TOptionDefaults::LoopsFallback); }
int TFormConversion::Delay() { return StrToIntDef(Text(Form.EditDelay), TOptionDefaults::DelayFallback); }
// "256 grayscale GIF image": the greys instead of the octree palette.
bool TFormConversion::Gray() { return Form.CheckBoxGray->isChecked(); }
bool TFormConversion::Optimize() { return Form.CheckBoxOptimize->isChecked(); }
std::optional<int> TFormConversion::Quality() {
  const std::string text = Text(Form.EditQuality);
  // An empty field or one of spaces alone means no quality. It yields nullopt, which
  // CheckJobValues skips and the job stores as 0.
  if (text.find_first_not_of(' ') == std::string::npos) return std::nullopt;
  // A number beyond any int is refused with the field's range rather than taken as off.
  return StrToIntDef(text, -1);
}
unsigned TFormConversion::SourceWidth() { return Form.SourceVideoWidth; }
unsigned TFormConversion::SourceHeight() { return Form.SourceVideoHeight; }
// Whole kilobytes of 1000 bytes, as the command line's "k"; the field holds at most 9 digits.
std::uint64_t TFormConversion::MaxSize() {
  const std::string text = Text(Form.EditMaxSize);
  // Example: "250" gives 250000 bytes, and an empty field gives 0, which Start takes as no limit
  // and so runs no size search.
  return text.empty() ? 0 : std::uint64_t(StrToInt(text)) * 1000;
}

}  // namespace clipsmith

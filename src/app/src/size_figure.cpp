#include "app/size_figure.h"

#include <QLabel>
#include <QLineEdit>
#include <cstdio>
#include <filesystem>

#include "app/main_window.h"
#include "app/size_search.h"
#include "settings/settings.h"

namespace clipsmith {

std::string GroupedDigits(std::uintmax_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string RoundedSize(std::uintmax_t n) {
  char buf[32];
  if (n < 1000) return std::to_string(n) + " bytes";
  if (n < 1000 * 1000)
    std::snprintf(buf, sizeof buf, "%.1f kB", double(n) / 1e3);
  else if (n < 1000ull * 1000 * 1000)
    std::snprintf(buf, sizeof buf, "%.1f MB", double(n) / 1e6);
  else
    std::snprintf(buf, sizeof buf, "%.1f GB", double(n) / 1e9);
  return buf;
}

namespace {

std::string ExactText(std::uint64_t bytes) {
  return bytes < 1000 ? RoundedSize(bytes) : RoundedSize(bytes) + " (" + GroupedDigits(bytes) + " bytes)";
}

std::string SizeText(TGIFSize s) { return std::to_string(s.Width) + " \u00d7 " + std::to_string(s.Height); }

}  // namespace

TSizeFigure::TSizeFigure(TFormMain& form) : Form(form) {
  FPause.setSingleShot(true);
  FPause.setInterval(kPauseMs);
  QObject::connect(&FPause, &QTimer::timeout, &FReceiver, [this] { Restart(); });
}

TSizeFigure::~TSizeFigure() { Shutdown(); }

void TSizeFigure::Changed() {
  // While Make GIF runs nothing can change; its end decides what the figure shows.
  if (Form.Job.IsConverting) return;
  // A pass of other values than these is of no more use: it stops at once, and the next one
  // starts when the typing pauses.
  if (FPass && !FPass->Finished()) {
    const std::optional<TConversionOptions> now = OptionsNow();
    if (!now || !SameFigure(*now)) {
      StopPass();
      FFor.reset();
      SetText("\nworking out the size\u2026", std::nullopt);
    }
  }
  FPause.start();
}

std::optional<TConversionOptions> TSizeFigure::OptionsNow() const {
  TConversionOptions o;
  try {
    if (!Form.Job.OptionsNow(o).empty()) return std::nullopt;
  } catch (const EConvertError&) {
    return std::nullopt;
  }
  const TSettings& settings = Form.Settings();
  o.InputFile = (std::filesystem::path(settings.OpenAVIPath) / settings.AVIFileName).string();
  return o;
}

bool TSizeFigure::SameFigure(const TConversionOptions& o) const {
  // A limit alone changes only the line below the figure.
  if (!FFor) return false;
  TConversionOptions a = *FFor, b = o;
  a.MaxSize = b.MaxSize = 0;
  return a == b;
}

void TSizeFigure::StopPass() {
  if (FPass) {
    if (!FPass->Finished()) ++FCancelled;
    FPass->Cancel();
    // Its thread ends on its own; it is joined once it has (never waited for here).
    FEnding.push_back(std::move(FPass));
  }
  std::erase_if(FEnding, [](const std::unique_ptr<TSizePass>& p) { return p->Finished(); });
}

void TSizeFigure::Restart() {
  if (Form.Job.IsConverting) return;
  const TGraphState state = Form.FilterGraph1.State();
  const bool loaded = Form.SourceVideoWidth > 0 && state != TGraphState::gsUninitialized &&
                      state != TGraphState::gsStopped && !Form.Settings().AVIFileName.empty();
  if (!loaded || Form.TrackBar->SelEnd() <= Form.TrackBar->SelStart()) {
    // Nothing to make a GIF of yet.
    StopPass();
    FFor.reset();
    SetText("", std::nullopt);
    return;
  }
  TConversionOptions o;
  std::string why;
  try {
    why = Form.Job.OptionsNow(o);
  } catch (const EConvertError&) {
    why = "an option field is empty";
  }
  if (!why.empty()) {
    StopPass();
    FFor.reset();
    if (!why.empty() && why.back() == '.') why.pop_back();
    SetText("No size: " + why, std::nullopt);
    return;
  }
  const TSettings& settings = Form.Settings();
  o.InputFile = (std::filesystem::path(settings.OpenAVIPath) / settings.AVIFileName).string();
  // The same options as the figure shown or worked out: nothing to do but the limit's line.
  if (SameFigure(o)) {
    FFor = o;
    if (FShown) Report(FPassNumber, *FShown);
    return;
  }
  StopPass();
  FFor = o;
  FShown.reset();
  SetText("\nworking out the size\u2026", std::nullopt);
  const int pass = ++FPassNumber;
  ++FStarted;
  FPass = std::make_unique<TSizePass>(&FReceiver, o, [this, pass](const TSizeReport& r) { Report(pass, r); });
}

std::string TSizeFigure::LimitLine(std::uint64_t bytes) const {
  if (!FFor || FFor->MaxSize == 0 || bytes <= FFor->MaxSize) return "";
  return "over the limit: Make GIF will scale down";
}

void TSizeFigure::Report(int pass, const TSizeReport& r) {
  // A cancelled pass's last words.
  if (pass != FPassNumber) return;
  std::erase_if(FEnding, [](const std::unique_ptr<TSizePass>& p) { return p->Finished(); });
  switch (r.Kind) {
    case TSizeReport::TKind::Approximate:
      SetText("\u2248 " + RoundedSize(r.Bytes) + "\nfrom " + std::to_string(r.Frames) + " of about " +
                  std::to_string(r.ExpectedFrames) + " frames",
              r);
      break;
    case TSizeReport::TKind::Exact: {
      const std::string limit = LimitLine(r.Bytes);
      SetText(ExactText(r.Bytes) + (limit.empty() ? "" : "\n" + limit), r);
      break;
    }
    case TSizeReport::TKind::Failed:
      FFor.reset();
      SetText("No size: " + r.Error, std::nullopt);
      break;
  }
}

void TSizeFigure::JobStarted() {
  FPause.stop();
  StopPass();
  FFor.reset();
  SetText("", std::nullopt);
}

void TSizeFigure::SearchPass(int pass, std::uint64_t limit) {
  SetText("finding the size that fits in " + GroupedDigits(limit / 1000) + " KB\npass " + std::to_string(pass) +
              " of at most " + std::to_string(TSizeSearch::kMaxPasses),
          std::nullopt);
}

void TSizeFigure::JobEnded(bool written) {
  const std::vector<std::uint64_t>& bytes = Form.Job.Bytes();
  if (!written || bytes.empty() || bytes[0] == 0) {
    FPause.start();
    return;
  }
  // The file written is the exact figure of the options as they stand.
  FFor = OptionsNow();
  TSizeReport r;
  r.Kind = TSizeReport::TKind::Exact;
  r.Bytes = bytes[0];
  r.Frames = r.ExpectedFrames = Form.Job.FramesCaptured();
  std::string second;
  if (const auto fitted = Form.Job.FittedSize()) {
    const TConversionOptions& took = Form.Job.Options();
    const bool asItIs = *fitted == TGIFSize{took.DstW, took.DstH};
    second = asItIs ? "fits as it is" : "fits at " + SizeText(*fitted);
    // The file is smaller than these options make: any change gives a full-size figure again.
    if (!asItIs) FFor.reset();
  }
  ++FPassNumber;  // a pass of the old options may still report
  SetText(ExactText(r.Bytes) + (second.empty() ? "" : "\n" + second), r);
}

void TSizeFigure::Clear() {
  FPause.stop();
  StopPass();
  FFor.reset();
  SetText("", std::nullopt);
}

void TSizeFigure::Shutdown() {
  FPause.stop();
  if (FPass) FPass->Cancel();
  for (auto& p : FEnding) p->Cancel();
  // Each destructor joins its thread.
  FPass.reset();
  FEnding.clear();
}

void TSizeFigure::SetText(const std::string& text, const std::optional<TSizeReport>& shown) {
  FShown = shown;
  Form.LabelSizeFigure->setText(QString::fromStdString(text));
  if (OnShown) OnShown();
}

}  // namespace clipsmith

/*
 * A horizontal QSlider mirrors a TSeekBarModel in both directions. Model changes arrive through
 * OnChanged and Sync, which copy the range and position onto the slider. User moves go back
 * through valueChanged, except while Sync runs. A left click outside the thumb jumps it under the
 * pointer, and the release seeks. Painting draws the groove, then the model's selection band, then
 * the thumb.
 */
#include "video/seek_bar.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>

namespace clipsmith {

TDSTrackBar::TDSTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setObjectName("TrackBar");
  // Set before the first Sync, so the slider starts with the model's range and position.
  FModel.OnChanged = [this] { Sync(); };
  Sync();
  setPageStep(FModel.PageSize());
  // The user moving the thumb (mouse or keys) moves the model's position.
  QObject::connect(this, &QSlider::valueChanged, this, [this](int v) {
    // Without the FSyncing check, the setValue inside Sync would write the value back into the
    // model and fire OnChanged again.
    if (!FSyncing) FModel.SetPosition(v);
  });
}

// Detached so the model no longer calls back into this widget once its destructor has begun.
TDSTrackBar::~TDSTrackBar() { FModel.OnChanged = nullptr; }

void TDSTrackBar::SetOnTimer(TTimerEvent handler) {
  FOnTimer = std::move(handler);
  if (FOnTimer)
    FModel.SetOnTimer([this](TSeekBarModel*, std::uint32_t cur, std::uint32_t stop) { FOnTimer(this, cur, stop); });
  else
    FModel.SetOnTimer(nullptr);
}

void TDSTrackBar::SetPageSize(int v) {
  FModel.SetPageSize(v);
  // Keeps the slider's page step equal to the model's page size.
  setPageStep(v);
}

void TDSTrackBar::Sync() {
  FSyncing = true;
  setRange(FModel.Min(), FModel.Max());
  setValue(FModel.Position());
  FSyncing = false;
  // Repaints even when the value is unchanged, since the selection band comes from the model.
  update();
}

void TDSTrackBar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) FModel.SetEnabled(isEnabled());
  QSlider::changeEvent(event);
}

void TDSTrackBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    FModel.SetMouseDown(true);
    // A click beside the thumb puts it under the pointer, as a player's seek bar does; the slider
    // then drags it from there, and the release seeks.
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    if (!handle.contains(event->position().toPoint()) && maximum() > minimum()) {
      const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
      const int span = groove.width() - handle.width();
      // Centres the thumb on the pointer: with a groove at 0 of width 200 and a thumb of width 20,
      // span is 180 and a click at 110 gives x = 100. On a 0 to 900 range that is value 500.
      const int x = int(event->position().x()) - groove.left() - handle.width() / 2;
      // x is clamped into the groove, and span is at least 1, so a groove no wider than the thumb
      // cannot divide by zero.
      setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(x, 0, std::max(span, 0)),
                                               std::max(span, 1)));
    }
  }
  QSlider::mousePressEvent(event);
}

void TDSTrackBar::mouseReleaseEvent(QMouseEvent* event) {
  // The base handler runs first so the last drag value reaches the model before SeekToPosition;
  // the mouse-down flag is cleared for any button.
  QSlider::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) FModel.SeekToPosition();
  FModel.SetMouseDown(false);
}

void TDSTrackBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  // Groove first and thumb last, so the selection band lies between them.
  opt.subControls = QStyle::SC_SliderGroove;
  style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
  const int selStart = FModel.SelStart(), selEnd = FModel.SelEnd();
  if (selEnd > selStart && maximum() > minimum()) {
    // The selection as a band under the channel with a mark at each end, between the thumb
    // centres of its two ends.
    QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    int span = groove.width() - handle.width();
    auto xOf = [&](int v) {
      return groove.left() + handle.width() / 2 +
             QStyle::sliderPositionFromValue(minimum(), maximum(), std::clamp(v, minimum(), maximum()), span);
    };
    int x1 = xOf(selStart), x2 = xOf(selEnd);
    QColor colour = palette().color(QPalette::Highlight);
    // Keeps the band inside the widget's height when the groove sits near the bottom.
    int y = std::min(groove.bottom() + 3, height() - 4);
    // At least one pixel wide, even when both ends map to the same x.
    painter.fillRect(QRect(x1, y, std::max(1, x2 - x1 + 1), 3), colour);
    int top = std::max(0, groove.top() - 3);
    painter.fillRect(QRect(x1, top, 1, y + 3 - top), colour);
    painter.fillRect(QRect(x2, top, 1, y + 3 - top), colour);
  }
  opt.subControls = QStyle::SC_SliderHandle;
  style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
}

}  // namespace clipsmith

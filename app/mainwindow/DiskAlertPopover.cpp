/*
 * Shows one line of text in a popup frame, placed under an anchor widget and kept within the width
 * of that widget's screen. showRelativeTo() notes whether a press opened the popup; if so, the
 * next mouse release becomes a signal instead of an ordinary release. That release or hiding the
 * popup clears the note.
 */
#include "DiskAlertPopover.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

DiskAlertPopover::DiskAlertPopover(QWidget* parent) : QFrame(parent, Qt::Popup) {
  setObjectName("DiskAlertPopover");
  setFrameShape(QFrame::StyledPanel);
  setStyleSheet("#DiskAlertPopover { background: #fafafa; border: 1px solid #9aa4b0; border-radius: 4px; }"
                "QLabel { color: #202020; font-size: 13px; }");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 10, 14, 10);
  label_ = new QLabel(this);
  label_->setObjectName("textFieldPopover");
  layout->addWidget(label_);
}

void DiskAlertPopover::setText(const QString& text) {
  label_->setText(text);
  if (isVisible()) adjustSize();
}

QString DiskAlertPopover::text() const { return label_->text(); }

void DiskAlertPopover::showRelativeTo(QWidget* anchor, bool pressed) {
  openedByPress_ = pressed;
  // Has to come before the placing, which centres by width().
  adjustSize();
  const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
  QPoint at(below.x() - width() / 2, below.y() + 4);
  if (QScreen* screen = anchor->screen()) {
    const QRect room = screen->availableGeometry();
    // qMax keeps the upper bound from falling below the lower one: a popup wider than the screen
    // starts at its left edge.
    at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() - width())));
  }
  move(at);
  show();
}

void DiskAlertPopover::mouseReleaseEvent(QMouseEvent* event) {
  if (openedByPress_) {
    openedByPress_ = false;
    emit releasedOverOpener();
    return;
  }
  QFrame::mouseReleaseEvent(event);
}

void DiskAlertPopover::hideEvent(QHideEvent* event) {
  openedByPress_ = false;
  QFrame::hideEvent(event);
}

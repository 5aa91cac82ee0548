#include "SectionView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include "ColorView.h"

namespace {

QColor windowBackground(const QWidget* w) { return w->palette().color(QPalette::Window); }

// The title bar's background, drawn in code.
const QPixmap& sectionBarImage() {
  static const QPixmap p = [] {
    QPixmap img(4, SectionCellView::kTitleHeight);
    QPainter g(&img);
    QLinearGradient grad(0, 0, 0, SectionCellView::kTitleHeight);
    grad.setColorAt(0, QColor(236, 236, 236));
    grad.setColorAt(1, QColor(204, 204, 204));
    g.fillRect(img.rect(), grad);
    return img;
  }();
  return p;
}

}  // namespace

SectionCellView::SectionCellView(QWidget* parent) : QWidget(parent) {}

void SectionCellView::setContentView(QWidget* view) {
  if (view == content_) return;
  if (content_ && content_->parentWidget() == this) content_->setParent(nullptr);
  content_ = view;
  if (!view) return;
  view->setParent(this);
  view->setGeometry(1, kTitleHeight, width() - 2, view->height());
  view->show();
}

void SectionCellView::resizeEvent(QResizeEvent*) {
  if (content_) content_->setGeometry(1, kTitleHeight, width() - 2, content_->height());
}

void SectionCellView::paintEvent(QPaintEvent*) {
  QPainter g(this);
  const int w = width(), h = height();
  g.drawPixmap(QRect(0, 0, w, kTitleHeight), sectionBarImage());
  if (canbeFold_) {
    g.setPen(QPen(Qt::black, 1));
    if (fold_) {
      g.drawPolyline(QPolygonF({QPointF(w - 26, 20), QPointF(w - 18, 11), QPointF(w - 10, 20)}));
    } else {
      g.drawPolyline(QPolygonF({QPointF(w - 26, 11), QPointF(w - 18, 20), QPointF(w - 10, 11)}));
    }
  }
  if (!title_.isEmpty()) {
    QFont f = font();
    f.setBold(true);
    f.setPointSize(12);
    g.setFont(f);
    g.setPen(Qt::black);
    g.drawText(QRect(0, 6, w, 17), Qt::AlignCenter, title_);
  }
  g.fillRect(QRect(0, kTitleHeight, w, h - kTitleHeight), windowBackground(this));
  g.setPen(QPen(Qt::black, 1));
  g.setBrush(Qt::NoBrush);
  g.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
}

void SectionCellView::mousePressEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  if (canbeFold_ && QRectF(width() - 26, 8, 16, 18).contains(p)) {
    emit titleDoubleClicked(this);
    return;
  }
  QWidget::mousePressEvent(event);
}

void SectionCellView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->position().y() < kTitleHeight) {
    emit titleDoubleClicked(this);
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

SectionView::SectionView(QWidget* parent) : QScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The sections' contents are laid out for the panel's whole width: a
  // scroller that took its own column would cut their right edge. It floats
  // over the contents instead, thin, and only while there is more to see.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  document_ = new SectionDocumentView;
  document_->resize(width(), height());
  setWidget(document_);
  setWidgetResizable(false);

  scroller_ = new QScrollBar(Qt::Vertical, this);
  scroller_->setObjectName(QStringLiteral("sectionScroller"));
  scroller_->setAccessibleName(QStringLiteral("Scroll the panel"));
  scroller_->setStyleSheet(QStringLiteral(
      "QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }"
      "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 100); border-radius: 3px; min-height: 24px;"
      " margin: 1px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
                               .arg(kScrollerWidth));
  scroller_->hide();
  QScrollBar* inner = verticalScrollBar();
  connect(inner, &QScrollBar::rangeChanged, this, [this, inner](int min, int max) {
    scroller_->setRange(min, max);
    scroller_->setPageStep(inner->pageStep());
    scroller_->setSingleStep(inner->singleStep());
    scroller_->setVisible(max > min);
    scroller_->raise();
  });
  connect(inner, &QScrollBar::valueChanged, scroller_, &QScrollBar::setValue);
  connect(scroller_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
}

SectionView::~SectionView() {
  if (animation_) animation_->stop();
  // The sections' views belong to the data source: hand them back unparented.
  for (SectionCellView* cell : cells_) cell->setContentView(nullptr);
}

bool SectionView::isVisibleScollerForSectionDocumentView() const { return !scroller_->isHidden(); }

bool SectionView::isAnimating() const { return animation_ && animation_->state() == QAbstractAnimation::Running; }

void SectionView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  scroller_->setGeometry(width() - kScrollerWidth, 0, kScrollerWidth, height());
  // The document keeps the viewport's width and at least its height.
  document_->resize(viewport()->width(), std::max(viewport()->height(), sectionsHeight()));
  for (SectionCellView* cell : cells_) cell->resize(document_->width(), document_->height());
  if (cover_) cover_->setGeometry(1, sectionsHeight(), document_->width() - 2, document_->height());
}

int SectionView::sectionsHeight() const {
  int y = 0;
  for (SectionCellView* cell : cells_) {
    y += SectionCellView::kTitleHeight;
    if (!cell->fold() && cell->contentView()) y += cell->contentView()->height();
  }
  return y;
}

void SectionView::reloadData() {
  QMetaObject::invokeMethod(this, [this] { assembleSectionViewCells(); }, Qt::QueuedConnection);
}

void SectionView::assembleSectionViewCells() {
  if (animation_) animation_->stop();
  std::vector<SectionCellView*> old;
  old.swap(cells_);
  delete cover_;
  cover_ = nullptr;
  for (SectionCellView* cell : old) cell->hide();
  if (datasource_ == nullptr) {
    for (SectionCellView* cell : old) {
      cell->setContentView(nullptr);
      cell->deleteLater();
    }
    return;
  }
  const int width = viewport()->width();
  const int docHeight = std::max(viewport()->height(), document_->height());
  const int n = std::max(0, datasource_->numberOfSectionsInSectionView(this));
  int y = 0;
  for (int i = 0; i < n; ++i) {
    QWidget* view = datasource_->sectionViewViewAtSection(this, i);
    SectionCellView* cell = nullptr;
    auto it = std::find_if(old.begin(), old.end(), [&](SectionCellView* c) { return view && c->contentView() == view; });
    if (it != old.end()) {
      cell = *it;
      old.erase(it);
      if (cell->fold() && view) view->hide();
    } else {
      cell = new SectionCellView(document_);
      connect(cell, &SectionCellView::titleDoubleClicked, this, &SectionView::titleDoubleClickedAtSectionCellView);
    }
    cell->setGeometry(0, y, width, docHeight);
    cell->setIndex(i);
    cell->setCanbeFold(datasource_->sectionViewCanFoldSection(this, i));
    cell->raise();  // each new cell lies above the earlier ones
    cell->show();
    cells_.push_back(cell);
    cell->setTitle(datasource_->sectionViewTitleAtSection(this, i));
    cell->setContentView(view);
    if (view && !cell->fold()) view->show();
    y += SectionCellView::kTitleHeight;
    if (!cell->fold() && view) y += view->height();
  }
  for (SectionCellView* cell : old) {
    cell->setContentView(nullptr);
    cell->deleteLater();
  }
  document_->resize(width, std::max(viewport()->height(), y));
  for (SectionCellView* cell : cells_) cell->resize(width, document_->height());
  cover_ = new ColorView(document_);
  cover_->setBackgroundColor(windowBackground(this));
  cover_->setGeometry(1, y, document_->width() - 2, document_->height());
  cover_->raise();
  cover_->show();
}

void SectionView::titleDoubleClickedAtSectionCellView(SectionCellView* cell) {
  if (datasource_ && datasource_->sectionViewCanFoldSection(this, cell->index())) {
    cell->setFold(!cell->fold());
    refreshLayoutsWithAnimation(true);
  }
  cell->update();
  viewport()->update();
  document_->update();
}

void SectionView::refreshLayoutsWithAnimation(bool animate) {
  if (datasource_ == nullptr) return;
  if (animation_) animation_->stop();
  std::vector<int> offsets;
  int y = 0;
  for (SectionCellView* cell : cells_) {
    offsets.push_back(y);
    const bool hide = datasource_->sectionViewHideAtAnimation(this, cell->index());
    QWidget* v = cell->contentView();
    if (v) {
      if (cell->fold() && animate && hide) v->hide();
      if (!cell->fold() && !hide) v->show();
    }
    y += SectionCellView::kTitleHeight;
    if (!cell->fold() && v) y += v->height();
  }
  const int total = std::max(viewport()->height(), y);
  const int width = viewport()->width();
  auto finish = [this, total, width] {
    document_->resize(width, total);
    for (SectionCellView* cell : cells_) {
      cell->resize(width, total);
      if (cell->contentView()) cell->contentView()->setVisible(!cell->fold());
    }
    if (cover_) cover_->resize(width - 2, total);
  };
  const int docHeight = std::max(document_->height(), total);
  if (!animate) {
    for (size_t i = 0; i < cells_.size(); ++i) cells_[i]->setGeometry(0, offsets[i], width, docHeight);
    if (cover_) cover_->setGeometry(1, y, width - 2, docHeight);
    finish();
    return;
  }
  auto* group = new QParallelAnimationGroup(this);
  for (size_t i = 0; i < cells_.size(); ++i) {
    auto* a = new QPropertyAnimation(cells_[i], "geometry", group);
    a->setDuration(kAnimationMs);
    a->setEasingCurve(QEasingCurve::InOutQuad);
    a->setEndValue(QRect(0, offsets[i], width, docHeight));
    group->addAnimation(a);
  }
  if (cover_) {
    auto* a = new QPropertyAnimation(cover_, "geometry", group);
    a->setDuration(kAnimationMs);
    a->setEasingCurve(QEasingCurve::InOutQuad);
    a->setEndValue(QRect(1, y, width - 2, docHeight));
    group->addAnimation(a);
  }
  connect(group, &QAbstractAnimation::finished, this, [this, finish, total, width] {
    qDebug("dcumentView width(%f) heigth(%f) self.bounds.size.width(%f)\n", double(document_->width()),
           double(document_->height()), double(this->width()));
    finish();
    qDebug("dcumentView width(%f) heigth(%f)  self.width(%f) height(%f)\n", double(width), double(total),
           double(this->width()), double(this->height()));
  });
  animation_ = group;
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

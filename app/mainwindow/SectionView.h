#pragma once
// A scrolling column of titled sections, each of which folds to its 29-point
// title bar with a 0.3 s animation: the right panel of the live view and the
// left panel of the playback view. A data source gives the sections (it owns
// their views); a reload keeps the fold state of every section whose view is
// the same object as before.
//
// Thread use: GUI thread only. reloadData defers the assembly to the event
// loop even on the GUI thread, in call order.
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <vector>

class ColorView;
class QParallelAnimationGroup;
class QScrollBar;
class SectionView;

class SectionViewDatasource {
 public:
  virtual ~SectionViewDatasource() = default;
  virtual int numberOfSectionsInSectionView(SectionView* view) = 0;
  virtual QWidget* sectionViewViewAtSection(SectionView* view, int index) = 0;
  virtual bool sectionViewCanFoldSection(SectionView* view, int index) = 0;
  // True when the section's content is hidden while the fold animation runs.
  virtual bool sectionViewHideAtAnimation(SectionView* view, int index) = 0;
  virtual QString sectionViewTitleAtSection(SectionView* view, int index) = 0;
};

class SectionViewDelegate {
 public:
  virtual ~SectionViewDelegate() = default;
};

class SectionCellView;

// The document view: keeps its width at the viewport's.
class SectionDocumentView : public QWidget {
  Q_OBJECT
 public:
  explicit SectionDocumentView(QWidget* parent = nullptr) : QWidget(parent) {}
};

// One section: the title bar with its chevron, then the content view.
class SectionCellView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTitleHeight = 29;

  explicit SectionCellView(QWidget* parent = nullptr);

  // The same view again changes nothing; the previous one is taken out.
  void setContentView(QWidget* view);
  QWidget* contentView() const { return content_; }
  QString title() const { return title_; }
  void setTitle(const QString& t) { title_ = t; }
  bool fold() const { return fold_; }
  void setFold(bool f) { fold_ = f; }
  bool canbeFold() const { return canbeFold_; }
  void setCanbeFold(bool f) { canbeFold_ = f; }
  int index() const { return index_; }
  void setIndex(int i) { index_ = i; }

 signals:
  void titleDoubleClicked(SectionCellView* cell);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<QWidget> content_;
  QString title_ = QStringLiteral("Title");
  bool fold_ = false;
  bool canbeFold_ = false;
  int index_ = 0;
};

class SectionView : public QScrollArea {
  Q_OBJECT
 public:
  static constexpr int kAnimationMs = 300;
  // The floating scroller's width.
  static constexpr int kScrollerWidth = 8;

  explicit SectionView(QWidget* parent = nullptr);
  ~SectionView() override;

  void setDatasource(SectionViewDatasource* d) { datasource_ = d; }
  SectionViewDatasource* datasource() const { return datasource_; }
  void setDelegate(SectionViewDelegate* d) { delegate_ = d; }
  SectionViewDelegate* delegate() const { return delegate_; }

  void reloadData();
  void refreshLayoutsWithAnimation(bool animate);
  void titleDoubleClickedAtSectionCellView(SectionCellView* cell);
  bool isVisibleScollerForSectionDocumentView() const;

  // For tests and callers that need the cells now.
  const std::vector<SectionCellView*>& sectionCellViews() const { return cells_; }
  SectionDocumentView* documentView() const { return document_; }
  ColorView* coverView() const { return cover_; }
  bool isAnimating() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void assembleSectionViewCells();
  int sectionsHeight() const;

  SectionViewDatasource* datasource_ = nullptr;
  SectionViewDelegate* delegate_ = nullptr;
  SectionDocumentView* document_ = nullptr;
  std::vector<SectionCellView*> cells_;
  ColorView* cover_ = nullptr;
  QPointer<QParallelAnimationGroup> animation_;
  QScrollBar* scroller_ = nullptr;  // a child floating over the right edge
};

/*
 * Builds a window of three stacked pages behind a checkable toolbar, resizes it as pages change
 * and holds back its closing until the settings are stored. A toolbar item carries its page's tag
 * as data; btnToolbarItemClick reads that tag to choose page, title and height, then sets the new
 * geometry at once or animates to it. closeEvent may run twice for one closing: the first run
 * starts the storing and the keyring's answer starts the second, with closePending_ and
 * closingStored_ telling them apart.
 */
#include "PreferencesWindowController.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStackedWidget>
#include <QToolBar>
#include <algorithm>

#include "LocalRecordViewController.h"
#include "OtherSettingsViewController.h"
#include "SearchSettingsViewController.h"

namespace {

constexpr int kResizeMilliseconds = 150;

}  // namespace

PreferencesWindowController::PreferencesWindowController(PreferencesServices services, QWidget* parent)
    : QMainWindow(parent, Qt::Window) {
  setObjectName("preferencesWindow");
  toolbar_ = addToolBar("Preferences");
  toolbar_->setObjectName("preferencesToolbar");
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // With this action hidden and context menus off below, Qt's usual menu gives the user no way to
  // hide the toolbar and lose the page buttons.
  toolbar_->toggleViewAction()->setVisible(false);
  // Every item of the toolbar sends the one action.
  connect(toolbar_, &QToolBar::actionTriggered, this, &PreferencesWindowController::btnToolbarItemClick);
  setContextMenuPolicy(Qt::NoContextMenu);

  pages_ = new QStackedWidget(this);
  pages_->setObjectName("preferencesPages");
  setCentralWidget(pages_);
  localRecordViewController_ = new LocalRecordViewController(services, pages_);
  otherSettingsViewController_ = new OtherSettingsViewController(services, pages_);
  searchSettingsViewController_ = new SearchSettingsViewController(services, pages_);
  pages_->addWidget(localRecordViewController_);
  pages_->addWidget(otherSettingsViewController_);
  pages_->addWidget(searchSettingsViewController_);
  // The window's height is set by the page chosen, not by the tallest page.
  layout()->setSizeConstraint(QLayout::SetNoConstraint);

  // A QActionGroup is exclusive by default, so checking one item unchecks the others.
  auto* group = new QActionGroup(this);
  localRecordToolbarItem_ = addToolbarItem("Local Record", kLocalRecordTag);
  otherSettingsToolbarItem_ = addToolbarItem("Other Settings", kOtherSettingsTag);
  searchSettingsToolbarItem_ = addToolbarItem("Search Settings", kSearchSettingsTag);
  for (QAction* item : {localRecordToolbarItem_, otherSettingsToolbarItem_, searchSettingsToolbarItem_}) {
    group->addAction(item);
  }

  // setChecked does not emit triggered, so the first page and its title are set directly here.
  showPage(localRecordViewController_);
  setWindowTitle("Local Record");
  localRecordToolbarItem_->setChecked(true);
  resize(640, kLocalRecordHeight);
}

QAction* PreferencesWindowController::addToolbarItem(const QString& title, int tag) {
  QAction* item = toolbar_->addAction(title);
  item->setObjectName(QString("toolbarItem%1").arg(tag));
  item->setData(tag);
  item->setCheckable(true);
  return item;
}

// Pages that are not shown must not hold the window to their size.
void PreferencesWindowController::showPage(QWidget* page) {
  for (int i = 0; i < pages_->count(); ++i) {
    QWidget* each = pages_->widget(i);
    each->setSizePolicy(each == page ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                        each == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  }
  pages_->setCurrentWidget(page);
}

QPropertyAnimation* PreferencesWindowController::resizeAnimation() const {
  // The animation object is kept for reuse after it finishes, so its state decides here, not the
  // pointer alone.
  return animation_ && animation_->state() == QAbstractAnimation::Running ? animation_ : nullptr;
}

void PreferencesWindowController::showWindow() {
  // Shown before it is centred, because frameGeometry has no window frame to count until then.
  show();
  if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    const QRect room = screen->availableGeometry();
    const QSize frame = frameGeometry().size();
    move(room.center() - QPoint(frame.width() / 2, frame.height() / 2));
  }
  raise();
  activateWindow();
  localRecordViewController_->viewDidAppear_10_9();
  otherSettingsViewController_->viewDidAppear_10_9();
  searchSettingsViewController_->viewDidAppear_10_9();
}

void PreferencesWindowController::btnToolbarItemClick(QAction* sender) {
  if (sender == nullptr || !toolbar_->actions().contains(sender)) return;
  const QRect content = geometry();
  // The page heights include the window frame while geometry() does not: with a decoration of 40,
  // a page height of 240 leaves 200 for the content.
  const int decoration = frameGeometry().height() - content.height();
  int frameHeight = content.height() + 100;
  switch (sender->data().toInt()) {
    case kLocalRecordTag:
      frameHeight = kLocalRecordHeight;
      showPage(localRecordViewController_);
      setWindowTitle("Local Record");
      break;
    case kOtherSettingsTag:
      frameHeight = kOtherSettingsHeight;
      showPage(otherSettingsViewController_);
      setWindowTitle("Other Settings");
      break;
    case kSearchSettingsTag:
      frameHeight = kSearchSettingsHeight;
      showPage(searchSettingsViewController_);
      setWindowTitle("Search Settings");
      break;
    default:
      break;
  }
  // Same x and width; the top edge stays where it was.
  const QRect target(content.x(), content.y(), content.width(), std::max(1, frameHeight - decoration));
  // content was read before this stop, so a click during a resize starts the next one from the
  // height reached so far.
  if (animation_) animation_->stop();
  if (!isVisible()) {
    setGeometry(target);
    return;
  }
  if (!animation_) animation_ = new QPropertyAnimation(this, "geometry", this);
  animation_->setDuration(kResizeMilliseconds);
  animation_->setStartValue(content);
  animation_->setEndValue(target);
  animation_->start();
}

void PreferencesWindowController::closeEvent(QCloseEvent* event) {
  // Only closing a shown window stores; the close made by the callback below has closingStored_
  // set and goes straight to the base class.
  if (isVisible() && !closingStored_) {
    // The keyring's answer closes the window (or brings the user back).
    if (closePending_) {
      event->ignore();
      return;
    }
    if (animation_) animation_->stop();
    localRecordViewController_->validLocalRecordSettings();
    // The answer may come after the window is gone; the QPointer is then null and the callback
    // does nothing.
    QPointer<PreferencesWindowController> self(this);
    const bool waiting = searchSettingsViewController_->validSettings([self](bool close) {
      if (!self) return;
      self->closePending_ = false;
      if (!close) return;
      self->closingStored_ = true;
      self->close();
      self->closingStored_ = false;
    });
    // True means the answer is still to come, so this close is refused and further ones are
    // ignored until the callback clears closePending_. The flag is set after validSettings
    // returns, so such an answer must not arrive during the call.
    if (waiting) {
      closePending_ = true;
      event->ignore();
      return;
    }
  }
  QMainWindow::closeEvent(event);
}

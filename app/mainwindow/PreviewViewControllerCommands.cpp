// The live view's commands: the player bar, snapshots, manual recording,
// sound, the right panel, full screen with its keys, and the PTZ buttons.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>

#include "CocoaPCMPlayer.h"
#include "CommonSlider.h"
#include "LiveRecordControl.h"
#include "PreviewImages.h"
#include "PreviewSnapshot.h"
#include "PreviewViewController.h"
#include "QXDevice.h"
#include "QXModelServices.h"

namespace {

// The bar owns the button; the caller places it in the layout. The object name is its lookup key,
// and the tooltip doubles as the accessible name because texts such as "<" say little. Without
// focus, a click leaves the keyboard with whatever widget had it.
QToolButton* barButton(QWidget* bar, const QString& name, const QString& text, const QString& tip) {
  auto* b = new QToolButton(bar);
  b->setObjectName(name);
  b->setText(text);
  b->setToolTip(tip);
  b->setAccessibleName(tip);
  b->setFocusPolicy(Qt::NoFocus);
  b->setAutoRaise(true);
  // Every state keeps white text on the dark bar: the platform's own hover
  // and checked backgrounds are light and would hide it.
  b->setStyleSheet(QStringLiteral(
      "QToolButton { color: white; font-weight: bold; padding: 2px 5px; border: 1px solid transparent;"
      " border-radius: 3px; background: transparent; }"
      "QToolButton:hover { background: rgb(70, 76, 86); border-color: rgb(96, 104, 116); }"
      "QToolButton:checked { background: rgb(52, 112, 196); border-color: rgb(86, 140, 214); }"
      "QToolButton:pressed { background: rgb(40, 90, 160); border-color: rgb(86, 140, 214); }"
      "QToolButton:disabled { color: rgb(140, 146, 156); }"));
  return b;
}

// The PTZ identifiers and what each sends.
using PtzCall = void (QXChannel::*)(int);
// Pairs a button's object name with the channel method its press calls; each method takes the
// speed as its one argument.
struct PtzEntry {
  const char* identifier;
  PtzCall call;
};
// The names must match the object names set in buildPtzViews(). A button whose name has no entry
// here does nothing on the press, though its release would still send ptzStop().
const PtzEntry kPtzTable[] = {
    {"ptz_up_left", &QXChannel::ptzUpLeft},       {"ptz_up", &QXChannel::ptzUp},
    {"ptz_up_right", &QXChannel::ptzUpRight},     {"ptz_left", &QXChannel::ptzLeft},
    {"ptz_scan", &QXChannel::ptzScanStart},       {"ptz_right", &QXChannel::ptzRight},
    {"ptz_down_left", &QXChannel::ptzDownLeft},   {"ptz_down", &QXChannel::ptzDown},
    {"ptz_down_right", &QXChannel::ptzDownRight}, {"ptz_zoom_decrease", &QXChannel::ptzZoomOut},
    {"ptz_zoom_increase", &QXChannel::ptzZoomIn}, {"ptz_focus_decrease", &QXChannel::ptzFocusFar},
    {"ptz_focus_increase", &QXChannel::ptzFocusNear}, {"ptz_iris_decrease", &QXChannel::ptzIrisClose},
    {"ptz_iris_increase", &QXChannel::ptzIrisOpen},
};

}  // namespace

// Needs leftContentView_ to exist, as the bar is its child. It also creates sliderSound_, which
// the sound handlers use without a null check. The bar gets no geometry here.
void PreviewViewController::buildPlayerBar() {
  playerBarView_ = new QWidget(leftContentView_);
  playerBarView_->setObjectName(QStringLiteral("playerBarView"));
  playerBarView_->setAutoFillBackground(true);
  QPalette pal = playerBarView_->palette();
  pal.setColor(QPalette::Window, QColor(44, 48, 54));  // the bar's background
  playerBarView_->setPalette(pal);
  auto* row = new QHBoxLayout(playerBarView_);
  row->setContentsMargins(6, 2, 6, 2);
  row->setSpacing(2);
  // Returns the new button so that each line below can create, place and connect it in one
  // expression. Buttons appear in the row in the order of these calls.
  auto add = [&](const QString& name, const QString& text, const QString& tip) {
    QToolButton* b = barButton(playerBarView_, name, text, tip);
    row->addWidget(b);
    return b;
  };
  // The page is the connection's context object, so sender() inside the lambda is the clicked
  // button. btnStartAllClick() ignores a sender that is not a button.
  connect(add("btnStartAll", "Start", "Start all"), &QToolButton::clicked, this,
          [this] { btnStartAllClick(sender()); });
  connect(add("btnStopAll", "Stop", "Stop all"), &QToolButton::clicked, this, [this] { btnStopAllClick(); });
  connect(add("btnSnapAll", "Snap", "Snapshot"), &QToolButton::clicked, this, [this] { btnSnapAllClick(); });
  connect(add("btnRecordAll", "Rec", "Record"), &QToolButton::clicked, this, [this] { btnRecordAllClick(); });
  row->addSpacing(10);
  connect(add("btnSigleScreens", "1", "1 screen"), &QToolButton::clicked, this, [this] { btnSigleScreensClick(); });
  connect(add("btnFourScreens", "4", "4 screens"), &QToolButton::clicked, this, [this] { btnFourScreensClick(); });
  connect(add("btnNineScreens", "9", "9 screens"), &QToolButton::clicked, this, [this] { btnNineScreensClick(); });
  connect(add("btnSixteenScreens", "16", "16 screens"), &QToolButton::clicked, this, [this] { btnSixteenScreensClick(); });
  connect(add("btnPreviousScreen", "<", "Previous page"), &QToolButton::clicked, this, [this] { btnPreviousScreenClick(); });
  connect(add("btnNextScreen", ">", "Next page"), &QToolButton::clicked, this, [this] { btnNextScreenClick(); });
  row->addStretch(1);
  QToolButton* mute = add("btnSoundOff", "Mute", "Mute");
  // btnSoundClick() tells the two sound buttons apart by this property alone: 0 moves the slider
  // to its minimum, any other number to its maximum.
  mute->setProperty("tag", 0);
  connect(mute, &QToolButton::clicked, this, [this] { btnSoundClick(sender()); });
  sliderSound_ = new CommonSlider(playerBarView_);
  sliderSound_->setObjectName(QStringLiteral("sliderSound"));
  sliderSound_->setFixedSize(110, 20);
  row->addWidget(sliderSound_);
  connect(sliderSound_, &CommonSlider::valueChanged, this, [this](CommonSlider* s) { sliderSoundClick(s); });
  QToolButton* loud = add("btnSoundOn", "Vol", "Sound");
  loud->setProperty("tag", 1);
  connect(loud, &QToolButton::clicked, this, [this] { btnSoundClick(sender()); });
  connect(add("btnFullScreen", "Full", "Full screen"), &QToolButton::clicked, this, [this] { btnFullScreenClick(); });
  // The panel starts shown: the look a show leaves.
  QToolButton* stretch = add("btnStretch", QString(), "Extend");
  stretch->setIcon(PreviewImages::icon(QStringLiteral("preview_bar_extend.png")));
  connect(stretch, &QToolButton::clicked, this, [this] { btnStretchClick(sender()); });
}

// Creates both panels without a parent. They share the button names for zoom, focus and iris, so
// one handler and one table serve both; a search by object name from a common ancestor would
// therefore find two matches.
void PreviewViewController::buildPtzViews() {
  ptzView_ = new QWidget;
  ptzView_->setObjectName(QStringLiteral("ptzView"));
  ptzView_->resize(kRightPanelWidth, 200);
  const char* grid[3][3] = {{"ptz_up_left", "ptz_up", "ptz_up_right"},
                            {"ptz_left", "ptz_scan", "ptz_right"},
                            {"ptz_down_left", "ptz_down", "ptz_down_right"}};
  // Shown through QString::fromUtf8(), so these narrow literals must be encoded as UTF-8. The
  // cells line up one for one with the names in grid.
  const char* labels[3][3] = {{"\u2196", "\u2191", "\u2197"}, {"\u2190", "\u25ce", "\u2192"},
                              {"\u2199", "\u2193", "\u2198"}};
  // The id becomes the object name, which is what btnPTZClick() later looks up. The connections
  // capture the button itself, and end when it is destroyed.
  auto makeButton = [this](QWidget* parent, const char* id, const QString& text, const QRect& frame) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(id));
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(frame);
    // The move starts on the press and stops on the release; the scan only starts.
    connect(b, &QPushButton::pressed, this, [this, b] { btnPTZClick(b, true); });
    if (qstrcmp(id, "ptz_scan") != 0) connect(b, &QPushButton::released, this, [this, b] { btnPTZClick(b, false); });
    return b;
  };
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Columns are 40 apart and rows 36, leaving gaps of 4 between buttons of 36 by 32. For
      // example "ptz_down", at row 2 and column 1, lands at x 50, y 80.
      makeButton(ptzView_, grid[r][c], QString::fromUtf8(labels[r][c]), QRect(10 + c * 40, 8 + r * 36, 36, 32));
    }
  }
  const char* pairs[3][2] = {{"ptz_zoom_decrease", "ptz_zoom_increase"},
                             {"ptz_focus_decrease", "ptz_focus_increase"},
                             {"ptz_iris_decrease", "ptz_iris_increase"}};
  const char* names[3] = {"Zoom", "Focus", "Iris"};
  for (int r = 0; r < 3; ++r) {
    // The pairs start right of the direction grid, which ends at x 126. Minus, label and plus
    // cover 140 to 248, inside the panel width of 260, and the last row ends at y 112, above the
    // speed slider at 130.
    makeButton(ptzView_, pairs[r][0], QStringLiteral("-"), QRect(140, 8 + r * 36, 30, 32));
    auto* l = new QLabel(QString::fromLatin1(names[r]), ptzView_);
    l->setGeometry(172, 8 + r * 36, 44, 32);
    l->setAlignment(Qt::AlignCenter);
    makeButton(ptzView_, pairs[r][1], QStringLiteral("+"), QRect(218, 8 + r * 36, 30, 32));
  }
  ptzSpeedSlider_ = new QSlider(Qt::Horizontal, ptzView_);
  ptzSpeedSlider_->setObjectName(QStringLiteral("ptzSpeedSlider"));
  ptzSpeedSlider_->setAccessibleName(QStringLiteral("PTZ speed"));
  // The chosen value goes unchanged to the channel's PTZ methods, so they receive 1 to 10 and
  // never 0 from here.
  ptzSpeedSlider_->setRange(1, 10);
  ptzSpeedSlider_->setValue(5);
  ptzSpeedSlider_->setGeometry(10, 130, 200, 24);
  ptzSpeedLabel_ = new QLabel(ptzView_);
  ptzSpeedLabel_->setObjectName(QStringLiteral("ptzSpeedLabel"));
  ptzSpeedLabel_->setGeometry(216, 130, 34, 24);
  connect(ptzSpeedSlider_, &QSlider::valueChanged, this, [this] { sliderPTZSpeedClick(); });
  // The initial setValue(5) ran before the connection was made, so the label has to be filled by
  // hand once.
  sliderPTZSpeedClick();

  opticalZoomView_ = new QWidget;
  opticalZoomView_->setObjectName(QStringLiteral("opticalZoomView"));
  opticalZoomView_->resize(kRightPanelWidth, 120);
  for (int r = 0; r < 3; ++r) {
    // These presses also read ptzSpeedSlider_, which lives in the other panel, so that slider must
    // exist even while only this panel is in use.
    makeButton(opticalZoomView_, pairs[r][0], QStringLiteral("-"), QRect(40, 6 + r * 36, 40, 32));
    auto* l = new QLabel(QString::fromLatin1(names[r]), opticalZoomView_);
    l->setGeometry(84, 6 + r * 36, 80, 32);
    l->setAlignment(Qt::AlignCenter);
    makeButton(opticalZoomView_, pairs[r][1], QStringLiteral("+"), QRect(168, 6 + r * 36, 40, 32));
  }
}

// ---- the player bar

void PreviewViewController::btnStartAllClick(QObject* sender) {
  if (!qobject_cast<QAbstractButton*>(sender)) return;
  // Walks all cells, not just those on the visible page, and skips cells with no channel bound.
  for (PreviewPlayerCell* cell : previewPlayer_->allPreviewCells()) {
    const QXChannelPtr c = cell->channel();
    if (!c) continue;
    c->setIsAutoStreamType(true);
    // Without a camera only the stream type is set and nothing is started. Otherwise the selected
    // cell in the one-cell layout gets Clear and the rest get Fluent: with 4 cells per page all
    // get Fluent, with 1 per page only the selected one gets Clear.
    if (!c->hasCamera()) {
      c->setStreamType(QXLiveStreamTypeFluent);
    } else if (numberOfCellsPerPage_ == 1 && cell == previewPlayer_->selectedCell()) {
      c->setFullScreenStreamType(QXLiveStreamTypeFluent);
      startChannel(c, QXLiveStreamTypeClear);
    } else {
      startChannel(c, QXLiveStreamTypeFluent);
    }
  }
}

void PreviewViewController::btnStopAllClick() { closeAllChannels(); }

// Acts on the selected cell only. The capture handler makes the remaining check, that the stream
// is opened.
void PreviewViewController::btnSnapAllClick() {
  PreviewPlayerCell* cell = previewPlayer_->selectedCell();
  if (cell && cell->channel()) previewPlayerCaptureButtonClickedAtCell(previewPlayer_, cell);
}

// Also limited to the selected cell, and a toggle: the record handler stops a running recording or
// starts a new one.
void PreviewViewController::btnRecordAllClick() {
  PreviewPlayerCell* cell = previewPlayer_->selectedCell();
  if (cell && cell->channel()) previewPlayerRecordButtonClickedAtCell(previewPlayer_, cell);
}

void PreviewViewController::btnPreviousScreenClick() {
  // Page indexes start at 0, so on the first page this does nothing.
  if (previewPlayer_->currentPageIndex() > 0) previewPlayer_->scrollToPage(previewPlayer_->currentPageIndex() - 1);
}

void PreviewViewController::btnNextScreenClick() {
  if (previewPlayer_->currentPageIndex() < previewPlayer_->numberOfPages()) {
    previewPlayer_->scrollToPage(previewPlayer_->currentPageIndex() + 1);
  }
}

// ---- alerts and the file manager

QString PreviewViewController::snapPath() const {
  // An installed provider wins. Otherwise the path is built under the pictures folder, or under
  // the home folder when the system names none. Nothing is created on disk here.
  if (snapPath_) return snapPath_();
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  return QDir(pictures.isEmpty() ? QDir::homePath() : pictures).filePath(QStringLiteral("Tessarin/Snapshot"));
}

// An installed handler replaces the message box entirely and takes over calling done. It may
// answer later, so a callback must not assume that the page still exists.
void PreviewViewController::showAlert(const PreviewAlert& alert, std::function<void(int)> done) {
  if (alert_) {
    alert_(alert, std::move(done));
    return;
  }
  // The full-screen window is the parent only if the alert asks for it and that window exists;
  // otherwise it is the top-level window around the page.
  QWidget* parent = alert.windowModal && fullScreenWindow_ ? fullScreenWindow_ : window();
  auto* box = new QMessageBox(parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setText(alert.message);
  box->setInformativeText(alert.informative);
  std::vector<QAbstractButton*> buttons;
  // Every button has the same role, so an answer is told by the position in this list, which must
  // keep the order of alert.buttons.
  for (const QString& b : alert.buttons) buttons.push_back(box->addButton(b, QMessageBox::AcceptRole));
  // Turns the clicked button into its index: with "OK" and "Open", a click on "Open" gives 1. If
  // no listed button was clicked the result is -1, which callers must treat as no choice.
  auto finish = [box, buttons, done] {
    const auto it = std::find(buttons.begin(), buttons.end(), box->clickedButton());
    if (done) done(it == buttons.end() ? -1 : int(it - buttons.begin()));
  };
  // A window-modal box is opened without waiting: showAlert() returns at once and done runs when
  // the box finishes.
  if (alert.windowModal) {
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, box, finish);
    box->open();
  } else {
    box->exec();
    finish();
  }
}

void PreviewViewController::revealInFileManager(const QString& file, const QString& folder) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Only a file manager service already registered on the session bus is used. In any other case
  // the code falls through to opening the folder, which does not point out the file.
  if (bus.isConnected() && bus.interface() &&
      bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")).value()) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    m << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    // A true result means the message was queued, not that a window appeared; no reply is awaited.
    if (bus.send(m)) return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// ---- snapshot and recording

void PreviewViewController::previewPlayerCaptureButtonClickedAtCell(PreviewPlayer*, PreviewPlayerCell* cell) {
  const QXChannelPtr c = cell ? cell->channel() : nullptr;
  // A picture is taken only from an opened stream. Without a rendered image the method also ends
  // silently, with no alert.
  if (!c || c->previewStatus() != QXChannelStreamStatusOpened) return;
  const QString folder = snapPath();
  const auto picture = c->renderImage();
  if (!picture) return;
  const QDateTime now = clock_ ? clock_() : QDateTime::currentDateTime();
  // The report carries the path only if a file was written, along with the text and buttons to
  // show. The same folder is kept for the reveal, so a later change of the snapshot path does not
  // affect it.
  const PreviewSnapshot::SnapReport snap = PreviewSnapshot::snapAndReport(
      *picture, *c, folder, now, QStringLiteral("Snap file saved: [%1]."), freeSize_, kLowStorageBytes);
  const bool written = snap.path.has_value();
  const PreviewAlert alert{QStringLiteral("Snap"), snap.informative, snap.buttons, isInFullScreenMode()};
  const QString file = snap.path.value_or(QString());
  // The alert may be answered after the page is gone; the guarded pointer turns that into a no-op.
  QPointer<PreviewViewController> self(this);
  showAlert(alert, [self, written, file, folder](int button) {
    // Button 1 reveals the file. Index 0, -1 and a snapshot that was not written all end here.
    if (!self || !written || button != 1) return;
    // Full screen is left first, since its window would otherwise cover the file manager.
    if (self->isInFullScreenMode()) self->exitFullScreen();
    if (self->reveal_) {
      self->reveal_(file, folder);
    } else {
      revealInFileManager(file, folder);
    }
  });
}

void PreviewViewController::previewPlayerRecordButtonClickedAtCell(PreviewPlayer*, PreviewPlayerCell* cell) {
  const QXChannelPtr c = cell ? cell->channel() : nullptr;
  if (!c) return;
  if (!LiveRecordControl::available()) {
    qInfo("manual recording is not available");
    cell->updateCellStauts();
    return;
  }
  // The channel's own recording state decides between stop and start, so the button needs no flag
  // on the page.
  if (LiveRecordControl::isLiveRecording(*c)) {
    const LiveRecordControl::StopResult r = LiveRecordControl::stop(*c);
    // A path means the recording is in place and can be offered for opening. If only leftAt is
    // set, the file stayed elsewhere and just a warning is logged.
    if (r.path) {
      PreviewAlert alert{QStringLiteral("Record"), QStringLiteral("Recording file saved."),
                         {QStringLiteral("OK"), QStringLiteral("Open")}, isInFullScreenMode()};
      const QString file = *r.path;
      const QString folder = QXModelServices::current().recordPath();
      QPointer<PreviewViewController> self(this);
      showAlert(alert, [self, file, folder](int button) {
        if (!self || button != 1) return;
        if (self->isInFullScreenMode()) self->exitFullScreen();
        if (self->reveal_) {
          self->reveal_(file, folder);
        } else {
          revealInFileManager(file, folder);
        }
      });
    } else if (r.leftAt) {
      qWarning().noquote() << "recording file could not be moved; it stays at" << *r.leftAt;
    }
  } else {
    LiveRecordControl::start(*c);
  }
  // Runs after a start and after a stop, so the cell is refreshed whichever way the toggle went.
  cell->updateCellStauts();
}

// ---- sound

void PreviewViewController::btnSoundClick(QObject* sender) {
  if (!qobject_cast<QAbstractButton*>(sender)) return;
  sliderSound_->setValue(sender->property("tag").toInt() != 0 ? sliderSound_->maxValue() : sliderSound_->minValue());
  // The slider reports only the user's own moves: the button applies its value.
  sliderSoundClick(sliderSound_);
}

void PreviewViewController::sliderSoundClick(QObject* sender) {
  // Accepts only the slider itself, both from its signal and from the direct call in
  // btnSoundClick().
  if (sender != sliderSound_) return;
  // The clamp comes before the conversion to unsigned: -1 becomes 0 rather than a huge volume.
  CocoaPCMPlayer::setVolume(unsigned(std::max(0, int(sliderSound_->value()))));
}

// ---- the right panel

void PreviewViewController::btnStretchClick(QObject* sender) {
  auto* button = qobject_cast<QAbstractButton*>(sender);
  // A click during the slide is dropped, because the geometry is then neither the shown nor the
  // hidden one and the test below could not tell the state.
  if (!button || panelAnimating_) return;
  const int bw = width(), bh = height(), pw = kRightPanelWidth;
  // The panel state is not stored but read from the geometry: a left area filling the whole page
  // means the panel is hidden. Any layout code must keep this true.
  const bool hidden = leftContentView_->geometry() == rect();
  QRect left, right;
  // With a page 1000 wide, showing gives the left area 740 and puts the panel at x 740. Hiding
  // gives the left area all 1000 and moves the panel to x 1000, just past the edge, at unchanged
  // width.
  if (hidden) {
    left = QRect(0, 0, bw - pw, bh);
    right = QRect(bw - pw, 0, pw, bh);
  } else {
    left = rect();
    right = QRect(bw, 0, pw, bh);
  }
  auto* group = new QParallelAnimationGroup(this);
  // No start value is set, so each widget moves from wherever it is now.
  for (auto [w, end] : {std::pair<QWidget*, QRect>{leftContentView_, left}, {rightSectionView_, right}}) {
    auto* a = new QPropertyAnimation(w, "geometry", group);
    a->setDuration(kPanelAnimationMs);
    a->setEasingCurve(QEasingCurve::InOutQuad);
    a->setEndValue(end);
    group->addAnimation(a);
  }
  // The grid and the bar follow the left area while it moves.
  auto* follow = new QVariantAnimation(group);
  follow->setDuration(kPanelAnimationMs);
  follow->setStartValue(0);
  follow->setEndValue(1);
  connect(follow, &QVariantAnimation::valueChanged, this, [this] {
    const int lw = leftContentView_->width(), lh = leftContentView_->height();
    // In full screen the grid belongs to the other window and must keep that window's size.
    if (previewPlayer_->parentWidget() == leftContentView_) {
      previewPlayer_->setGeometry(0, 0, lw, std::max(0, lh - kPlayerBarHeight));
    }
    playerBarView_->setGeometry(0, std::max(0, lh - kPlayerBarHeight), lw, kPlayerBarHeight);
  });
  group->addAnimation(follow);
  panelAnimating_ = true;
  QPointer<QAbstractButton> target(button);
  // hidden holds the state before the move, so true here means the panel has just been shown and
  // the button now offers to hide it. The button may have been deleted meanwhile, but the flag and
  // layout are handled first.
  connect(group, &QAbstractAnimation::finished, this, [this, target, hidden] {
    panelAnimating_ = false;
    layoutPage();
    if (!target) return;
    if (hidden) {
      target->setIcon(PreviewImages::icon(QStringLiteral("preview_bar_extend.png"),
                                          QStringLiteral("preview_bar_extend_sel.png")));
      target->setToolTip(QStringLiteral("Extend"));
    } else {
      target->setIcon(PreviewImages::icon(QStringLiteral("preview_bar_shrink.png"),
                                          QStringLiteral("preview_bar_shrink_sel.png")));
      target->setToolTip(QStringLiteral("Abbreviate"));
    }
  });
  // The group deletes itself when it stops, and its child animations go with it.
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- full screen and keys

void PreviewViewController::btnFullScreenClick() {
  if (fullScreenWindow_) return;
  // The window has no parent, so the page must dispose of it, which exitFullScreen() does. A
  // non-null fullScreenWindow_ is also the full-screen flag.
  fullScreenWindow_ = new QWidget(nullptr, Qt::Window);
  fullScreenWindow_->setObjectName(QStringLiteral("previewFullScreenWindow"));
  fullScreenWindow_->setAttribute(Qt::WA_DeleteOnClose, false);
  // The same grid widget is moved over rather than a second one built. setParent() hides a widget,
  // hence the show() below.
  previewPlayer_->setParent(fullScreenWindow_);
  // Placing the window on the page's current screen first makes it go full screen there on a
  // multi-monitor desktop.
  if (QScreen* screen = window()->screen()) fullScreenWindow_->setGeometry(screen->geometry());
  previewPlayer_->setGeometry(fullScreenWindow_->rect());
  previewPlayer_->show();
  fullScreenWindow_->showFullScreen();
  // Set again because showFullScreen() can change the size, and the event filter that tracks
  // resizing is installed only at the end.
  previewPlayer_->setGeometry(fullScreenWindow_->rect());
  fullScreenWindow_->activateWindow();
  // The grid needs the focus to receive the arrow and Escape keys that previewPlayerKeyDown()
  // handles.
  previewPlayer_->setFocus(Qt::OtherFocusReason);
  // The grid follows the window's size.
  fullScreenWindow_->installEventFilter(this);
}

void PreviewViewController::exitFullScreen() {
  if (!fullScreenWindow_) return;
  QWidget* w = fullScreenWindow_;
  // Cleared before anything else, so that isInFullScreenMode() is already false and a repeated
  // call returns at once while the window is being taken down.
  fullScreenWindow_ = nullptr;
  w->removeEventFilter(this);
  // The grid must leave the window before that is deleted, or it would be destroyed as its child.
  previewPlayer_->setParent(leftContentView_);
  previewPlayer_->show();
  layoutPage();
  w->hide();
  // Deletion is deferred because this can run from a key event that is still being delivered
  // inside that window.
  w->deleteLater();
}

void PreviewViewController::previewPlayerKeyDown(PreviewPlayer*, QKeyEvent* event) {
  // Outside full screen these keys have no effect here.
  if (!isInFullScreenMode() || !event) return;
  switch (event->key()) {
    case Qt::Key_Right:
      btnNextScreenClick();
      break;
    case Qt::Key_Left:
      btnPreviousScreenClick();
      break;
    case Qt::Key_Escape:
      exitFullScreen();
      break;
    default:
      break;
  }
}

// ---- PTZ

void PreviewViewController::btnPTZClick(QAbstractButton* button, bool pressed) {
  const QXChannelPtr c = selectChannel();
  if (!c || !button) return;
  qInfo("PTZ pressedMouseButtons: %ld", long(QGuiApplication::mouseButtons()));
  const QString id = button->objectName();
  // A release stops the move whatever the direction was. The scan is excluded, as its button only
  // ever starts it.
  if (!pressed && id != QLatin1String("ptz_scan")) {
    c->ptzStop();
    return;
  }
  // The speed is read at the press, so moving the slider afterwards affects the next press and not
  // the move under way.
  const int speed = ptzSpeedSlider_->value();
  // The object name selects the method: "ptz_left" at speed 5 calls ptzLeft(5). An unknown name
  // falls out of the loop without sending anything.
  for (const PtzEntry& e : kPtzTable) {
    if (id == QLatin1String(e.identifier)) {
      (c.get()->*e.call)(speed);
      return;
    }
  }
}

void PreviewViewController::sliderPTZSpeedClick() { ptzSpeedLabel_->setText(QString::number(ptzSpeedSlider_->value())); }

bool PreviewViewController::eventFilter(QObject* watched, QEvent* event) {
  if (fullScreenWindow_ && watched == fullScreenWindow_) {
    if (event->type() == QEvent::Resize) previewPlayer_->setGeometry(fullScreenWindow_->rect());
    if (event->type() == QEvent::Close) {
      // The close is refused and swallowed, so the window stays until the queued exitFullScreen()
      // has moved the grid back. Queuing keeps that work out of the window's own close event.
      event->ignore();
      QMetaObject::invokeMethod(this, [this] { exitFullScreen(); }, Qt::QueuedConnection);
      return true;
    }
  }
  // Resize events and everything else still reach the base class; only the close is held back.
  return PageViewController::eventFilter(watched, event);
}

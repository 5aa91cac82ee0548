/*
 * Shows and edits a channel's image settings in two views: basic edits are written without
 * confirmation, advanced ones on OK. Three records carry the state: deviceCfg_ is what the device
 * was last known to hold, ispCfg_ what the panel wants it to hold, and ispCfgTmp_ what the
 * controls and the advanced layout are filled from. A reload sets all three. A set answer belongs
 * to the oldest entry of writes_; success moves deviceCfg_ forward, failure takes ispCfg_ back to
 * it. While isSaving_ is set, get answers are ignored.
 */
#include "IspViewController.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "RangeFieldFilter.h"

namespace {

constexpr int kWidth = 242;  // fits beside the panel's scroll bar
// Sliders and combo boxes start at x 100 and are 242 - 20 - 90 = 132 wide, which leaves 10 free at
// the right edge.
constexpr int kLabelWidth = 90;
constexpr int kSliderRow = 28;
constexpr int kGainMin = 1, kGainMax = 100, kShutterMin = 0, kShutterMax = 125;

// A 64-bit value beyond the range of int stops at its end instead of wrapping: 5000000000 becomes
// 2147483647.
int toInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

QLabel* label(QWidget* parent, const QString& text, const QRect& frame) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(frame);
  return l;
}

QSlider* slider(QWidget* parent, const char* name, int minimum, int maximum, const QRect& frame) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(QString::fromLatin1(name));
  s->setRange(minimum, maximum);
  s->setGeometry(frame);
  return s;
}

QComboBox* combo(QWidget* parent, const char* name, const QStringList& items, const QRect& frame) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  c->addItems(items);
  c->setGeometry(frame);
  return c;
}

QWidget* view(QWidget* parent, const char* name, int height) {
  auto* v = new QWidget(parent);
  v->setObjectName(QString::fromLatin1(name));
  v->resize(kWidth, height);
  return v;
}

// A device value selects an item only when there is one of that index.
void selectIndex(QComboBox* c, int64_t index) {
  const QSignalBlocker quiet(c);
  c->setCurrentIndex(index >= 0 && index < c->count() ? int(index) : -1);
}

// The blocker is essential: valueChanged of the basic sliders leads to a device write, so filling
// them from a record would send that record straight back.
void setSlider(QSlider* s, int64_t value) {
  const QSignalBlocker quiet(s);
  s->setValue(toInt(value));
}

// The range is set before the value, because setValue clamps to the range in force. A record whose
// lMax is below lMin gives a range of one value: 10 and 0 become 10 to 10.
void setLineSlider(QSlider* s, const tagQX_LINE_CTRL_VALUE& v) {
  const QSignalBlocker quiet(s);
  s->setRange(toInt(v.lMin), toInt(std::max(v.lMin, v.lMax)));
  s->setValue(toInt(v.lCur));
}

int fieldValue(const QLineEdit* f) { return RangeFieldFilter::value(f->text()); }

// Records are compared byte for byte, padding included: copy them whole.
void copyRecord(tagQX_ISP_CFG& to, const tagQX_ISP_CFG& from) { std::memcpy(&to, &from, sizeof to); }

}  // namespace

IspViewController::IspViewController(QObject* parent) : QObject(parent) {
  // memset clears the padding along with the fields, as the byte comparison in
  // btnAdvancedOkClicked counts both. Both views must be built before fillControls, which sets
  // controls in each of them.
  std::memset(&ispCfg_, 0, sizeof ispCfg_);
  std::memset(&ispCfgTmp_, 0, sizeof ispCfgTmp_);
  std::memset(&deviceCfg_, 0, sizeof deviceCfg_);
  buildBasicView();
  buildAdvancedView();
  fillControls();
}

IspViewController::~IspViewController() {
  // The views are the section view's while shown; the panel owns them.
  delete basicView_.data();
  delete advancedView_.data();
}

// The texts also serve as keys: sceneModeOfText finds a mode by comparing with them, so the four
// names must stay distinct.
QString IspViewController::sceneModeText(int32_t mode) {
  switch (mode) {
    case 0:
      return QStringLiteral("Auto");
    case 1:
      return QStringLiteral("Daytime");
    case 2:
      return QStringLiteral("Night");
    case 3:
      return QStringLiteral("Manual");
    default:
      return QStringLiteral("Mode %1").arg(mode);  // a mode this client has no name for
  }
}

// Looks through modes 0 to 3 only. A text such as "Mode 6" matches none of them and gives
// otherwise, for which the callers pass the mode already held.
int32_t IspViewController::sceneModeOfText(const QString& text, int32_t otherwise) {
  for (int32_t m = 0; m < 4; ++m) {
    if (text == sceneModeText(m)) return m;
  }
  return otherwise;
}

// ---- views

void IspViewController::buildBasicView() {
  basicView_ = view(nullptr, "basicIspView", 200);
  QWidget* b = basicView_;
  const char* names[4] = {"sliderBrightness", "sliderContrast", "sliderHue", "sliderSaturation"};
  const char* titles[4] = {"Brightness", "Contrast", "Hue", "Saturation"};
  QSlider** sliders[4] = {&sliderBrightness_, &sliderContrast_, &sliderHue_, &sliderSaturation_};
  for (int i = 0; i < 4; ++i) {
    // The rows start at y 8, 36, 64 and 92, and the sharpness block follows at 120.
    const int y = 8 + i * kSliderRow;
    label(b, QString::fromLatin1(titles[i]), QRect(10, y, kLabelWidth, 24));
    *sliders[i] = slider(b, names[i], 0, 255, QRect(10 + kLabelWidth, y, kWidth - 20 - kLabelWidth, 24));
    (*sliders[i])->setAccessibleName(QString::fromLatin1(titles[i]));
  }
  // Sharpness, mirror and flip share one widget, so that fillControls can hide them together when
  // the record lacks bSupportAdvanced.
  viewMirrorRotation_ = view(b, "viewMirrorRotation", kSliderRow + 28);
  viewMirrorRotation_->move(0, 8 + 4 * kSliderRow);
  label(viewMirrorRotation_, QStringLiteral("Sharpness"), QRect(10, 0, kLabelWidth, 24));
  sliderSharpen_ = slider(viewMirrorRotation_, "sliderSharpen", 0, 255,
                          QRect(10 + kLabelWidth, 0, kWidth - 20 - kLabelWidth, 24));
  sliderSharpen_->setAccessibleName(QStringLiteral("Sharpness"));
  btnMirror_ = new QCheckBox(QStringLiteral("Mirror"), viewMirrorRotation_);
  btnMirror_->setObjectName(QStringLiteral("btnMirror"));
  btnMirror_->setGeometry(10 + kLabelWidth, kSliderRow, 70, 24);
  btnRotation_ = new QCheckBox(QStringLiteral("Flip"), viewMirrorRotation_);
  btnRotation_->setObjectName(QStringLiteral("btnRotation"));
  btnRotation_->setGeometry(10 + kLabelWidth + 76, kSliderRow, 70, 24);
  btnBasicDefault_ = new QPushButton(QStringLiteral("Default"), b);
  btnBasicDefault_->setObjectName(QStringLiteral("btnBasicDefault"));
  btnBasicDefault_->resize(80, 26);

  for (QSlider* s : {sliderBrightness_, sliderContrast_, sliderHue_, sliderSaturation_, sliderSharpen_}) {
    // A drag fires this at every step; sliderBasicClick keeps the steps from piling up as writes.
    connect(s, &QSlider::valueChanged, this, [this] { sliderBasicClick(); });
  }
  // clicked comes from the user only. setChecked in fillControls does not emit it, so the two
  // boxes need no signal blocker.
  connect(btnMirror_, &QCheckBox::clicked, this, [this] { btnMirrorOrRotationClicked(); });
  connect(btnRotation_, &QCheckBox::clicked, this, [this] { btnMirrorOrRotationClicked(); });
  connect(btnBasicDefault_, &QPushButton::clicked, this, [this] { btnBasicDefaultClicked(); });
}

// Puts the Default button under the last visible row and fits the view's height to it. With the
// sharpness block, which ends at 120 + 56, the button is at y 176 and the view is 210 high;
// without it the saturation row ends at 116, the button is at 126 and the height is 160.
void IspViewController::layoutBasicView() {
  int y;
  // isVisibleTo tells whether the block would show along with basicView_. isVisible would be false
  // whenever the view itself is not on screen, and the layout would then leave the block out.
  if (viewMirrorRotation_->isVisibleTo(basicView_)) {
    y = viewMirrorRotation_->geometry().bottom() + 1;
  } else {
    y = sliderSaturation_->geometry().bottom() + 1 + 10;
  }
  btnBasicDefault_->move(kWidth - 10 - btnBasicDefault_->width(), y);
  basicView_->resize(kWidth, y + btnBasicDefault_->height() + 8);
}

void IspViewController::buildAdvancedView() {
  advancedView_ = view(nullptr, "advancedIspView", 400);
  QWidget* a = advancedView_;
  const QRect comboFrame(10 + kLabelWidth, 12, kWidth - 20 - kLabelWidth, kComboHeight);
  auto group = [&](const char* name, const QString& title, QComboBox** c, const char* comboName,
                   const QStringList& items) {
    QWidget* g = view(a, name, kComboHeight + kGroupPadding);
    label(g, title, QRect(10, 12, kLabelWidth, kComboHeight));
    *c = combo(g, comboName, items, comboFrame);
    // activated fires on a user's choice only, so selecting an item by code does not come back
    // here. cb copies the combo box pointer, since the parameter c is gone once group has
    // returned.
    connect(*c, &QComboBox::activated, this, [this, cb = *c] { comboSelected(cb); });
    return g;
  };
  viewAntiFlick_ = group("viewAntiFlick", QStringLiteral("Anti-flicker"), &comboAntiFlick_, "comboAntiFlick",
                         {"Outdoor", "50Hz", "60Hz", "Off"});
  viewExposureMode_ = group("viewExposureMode", QStringLiteral("Exposure"), &comboExposureMode_, "comboExposureMode",
                            {"Auto", "Shutter Priority", "Gain Priority", "Manual"});
  viewWhiteBalance_ = group("viewWhiteBalance", QStringLiteral("White Balance"), &comboWhiteBalance_,
                            "comboWhiteBalance", {"Auto", "Daytime", "Night", "Manual"});
  viewDayNight_ = group("viewDayNight", QStringLiteral("Day/Night"), &comboDayNight_, "comboDayNight",
                        {"Auto", "Color", "Black and White"});
  viewBacklight_ = group("viewBacklight", QStringLiteral("Backlight"), &comboBacklight_, "comboBacklight",
                         {"Off", "BLC", "DRC"});

  auto rangeRow = [&](QWidget* g, const char* name, const QString& title, QLineEdit** lo, const char* loName,
                      QLineEdit** hi, const char* hiName, int minimum, int maximum) {
    QWidget* r = view(g, name, kSliderRow);
    label(r, title, QRect(10, 2, kLabelWidth, 24));
    *lo = new QLineEdit(r);
    (*lo)->setObjectName(QString::fromLatin1(loName));
    (*lo)->setGeometry(10 + kLabelWidth, 2, 60, 24);
    label(r, QStringLiteral("-"), QRect(10 + kLabelWidth + 64, 2, 10, 24));
    *hi = new QLineEdit(r);
    (*hi)->setObjectName(QString::fromLatin1(hiName));
    (*hi)->setGeometry(10 + kLabelWidth + 78, 2, 60, 24);
    for (QLineEdit* f : {*lo, *hi}) {
      // User edits only: the filter's own setText does not come back here.
      connect(f, &QLineEdit::textEdited, this, [f, minimum, maximum](const QString& text) {
        const QString kept = RangeFieldFilter::filter(text, minimum, maximum);
        if (kept == text) return;
        // setText moves the cursor to the end, so its place is kept and put back, or set to the
        // end of the text if that has become shorter.
        const int cursor = f->cursorPosition();
        f->setText(kept);
        f->setCursorPosition(std::min(cursor, int(kept.size())));
      });
    }
    return r;
  };
  viewGainRange_ = rangeRow(viewExposureMode_, "viewGainRange", QStringLiteral("Gain"), &textFieldGainRangeMin_,
                            "textFieldGainRangeMin", &textFieldGainRangeMax_, "textFieldGainRangeMax", kGainMin,
                            kGainMax);
  viewShutterRange_ = rangeRow(viewExposureMode_, "viewShutterRange", QStringLiteral("Shutter"),
                               &textFieldShutterRangeMin_, "textFieldShutterRangeMin", &textFieldShutterRangeMax_,
                               "textFieldShutterRangeMax", kShutterMin, kShutterMax);
  viewGainAndShutter_ = view(viewExposureMode_, "viewGainAndShutter", 2 * kSliderRow);
  label(viewGainAndShutter_, QStringLiteral("Gain"), QRect(10, 2, kLabelWidth, 24));
  sliderGain_ = slider(viewGainAndShutter_, "sliderGain", 0, 100,
                       QRect(10 + kLabelWidth, 2, kWidth - 20 - kLabelWidth, 24));
  label(viewGainAndShutter_, QStringLiteral("Shutter"), QRect(10, kSliderRow + 2, kLabelWidth, 24));
  comboShutter_ = combo(viewGainAndShutter_, "comboShutter",
                        {"1/3", "1/6", "1/12", "1/25", "1/50", "1/75", "1/100", "1/120", "1/150", "1/200", "1/250",
                         "1/300", "1/400", "1/500", "1/750", "1/1000", "1/2000", "1/4000", "1/10000"},
                        QRect(10 + kLabelWidth, kSliderRow + 2, kWidth - 20 - kLabelWidth, kComboHeight));
  // comboSelected stores nothing for this box. Its index is read when OK is clicked, and only for
  // lIspVersion 0.
  connect(comboShutter_, &QComboBox::activated, this, [this] { comboSelected(comboShutter_); });

  viewRedAndBlueGain_ = view(viewWhiteBalance_, "viewRedAndBlueGain", 2 * kSliderRow);
  label(viewRedAndBlueGain_, QStringLiteral("Red Gain"), QRect(10, 2, kLabelWidth, 24));
  // This range is provisional: fillControls replaces it with lMin and lMax of the record, as it
  // does for the blue gain, BLC and DRC sliders.
  sliderRedGain_ = slider(viewRedAndBlueGain_, "sliderRedGain", 0, 255,
                          QRect(10 + kLabelWidth, 2, kWidth - 20 - kLabelWidth, 24));
  label(viewRedAndBlueGain_, QStringLiteral("Blue Gain"), QRect(10, kSliderRow + 2, kLabelWidth, 24));
  sliderBlueGain_ = slider(viewRedAndBlueGain_, "sliderBlueGain", 0, 255,
                           QRect(10 + kLabelWidth, kSliderRow + 2, kWidth - 20 - kLabelWidth, 24));
  viewBLCTarget_ = view(viewBacklight_, "viewBLCTarget", kSliderRow);
  label(viewBLCTarget_, QStringLiteral("BLC Level"), QRect(10, 2, kLabelWidth, 24));
  sliderBLCTarget_ = slider(viewBLCTarget_, "sliderBLCTarget", 0, 15,
                            QRect(10 + kLabelWidth, 2, kWidth - 20 - kLabelWidth, 24));
  viewDRCTarget_ = view(viewBacklight_, "viewDRCTarget", kSliderRow);
  label(viewDRCTarget_, QStringLiteral("DRC Level"), QRect(10, 2, kLabelWidth, 24));
  sliderDRCTarget_ = slider(viewDRCTarget_, "sliderDRCTarget", 0, 15,
                            QRect(10 + kLabelWidth, 2, kWidth - 20 - kLabelWidth, 24));

  viewNR3D_ = view(a, "viewNR3D", kComboHeight + 12);
  label(viewNR3D_, QStringLiteral("3D NR"), QRect(10, 6, kLabelWidth, kComboHeight));
  comboNR3D_ = combo(viewNR3D_, "comboNR3D", {"On", "Off"},
                     QRect(10 + kLabelWidth, 6, kWidth - 20 - kLabelWidth, kComboHeight));
  connect(comboNR3D_, &QComboBox::activated, this, [this] { comboSelected(comboNR3D_); });
  viewEnd_ = view(a, "viewEnd", 60);
  alertMessage_ = new QLabel(viewEnd_);
  alertMessage_->setObjectName(QStringLiteral("alertMessage"));
  alertMessage_->setStyleSheet(QStringLiteral("color: #c00000"));
  alertMessage_->setGeometry(10, 34, kWidth - 20, 20);
  alertMessage_->hide();
  auto* def = new QPushButton(QStringLiteral("Default"), viewEnd_);
  def->setObjectName(QStringLiteral("btnAdvancedDefault"));
  def->setGeometry(kWidth - 180, 4, 80, 26);
  auto* ok = new QPushButton(QStringLiteral("OK"), viewEnd_);
  ok->setObjectName(QStringLiteral("btnAdvancedOk"));
  ok->setGeometry(kWidth - 90, 4, 80, 26);
  connect(def, &QPushButton::clicked, this, [this] { btnAdvancedDefaultClicked(); });
  connect(ok, &QPushButton::clicked, this, [this] { btnAdvancedOkClicked(); });
}

// Lays the advanced view out from ispCfgTmp_ and returns it; the view stays owned by this object.
// The combo box handler only changes ispCfgTmp_ and calls needRefresh. Rows are shown, hidden and
// moved nowhere else, so a new mode takes effect on the layout with the next call of this method.
QWidget* IspViewController::advancedIspView() {
  const tagQX_ISP_CFG& t = ispCfgTmp_;
  // White balance offers the device's modes; rebuilt when their number changed.
  const int64_t modes = std::clamp<int64_t>(t.lSizeOfScencModes, 0, 8);
  if (comboWhiteBalance_->count() != t.lSizeOfScencModes) {
    const QSignalBlocker quiet(comboWhiteBalance_);
    comboWhiteBalance_->clear();
    for (int64_t k = 0; k < modes; ++k) comboWhiteBalance_->addItem(sceneModeText(t.scencModeList[k]));
    // Adding to an empty combo box selects its first item. This loop moves the selection to the
    // current mode; when the list lacks that mode, the first item stays selected.
    for (int64_t k = 0; k < modes; ++k) {
      if (t.scencModeList[k] == t.eScencMode) {
        comboWhiteBalance_->setCurrentIndex(int(k));
        break;
      }
    }
  }
  // Each group: its combo box, then its shown rows, each 10 under the one above.
  auto stack = [](QWidget* group, std::initializer_list<QWidget*> shown, std::initializer_list<QWidget*> all) {
    // Hiding the whole set first means that a caller names just the rows it wants, and none from
    // the former mode is left over.
    for (QWidget* r : all) r->hide();
    int y = 12 + kComboHeight;
    for (QWidget* r : shown) {
      y += kRowGap;
      r->move(0, y);
      r->show();
      y += r->height();
    }
    // With no rows y is still 12 + kComboHeight, so the height comes to kComboHeight +
    // kGroupPadding, just as the group was built. Each shown row adds kRowGap and its own height.
    group->resize(kWidth, y + kGroupPadding - 12);
  };
  const auto none = std::initializer_list<QWidget*>{};
  if (t.eBLCType == 1) {
    stack(viewBacklight_, {viewBLCTarget_}, {viewBLCTarget_, viewDRCTarget_});
  } else if (t.eBLCType == 2) {
    stack(viewBacklight_, {viewDRCTarget_}, {viewBLCTarget_, viewDRCTarget_});
  } else {
    stack(viewBacklight_, none, {viewBLCTarget_, viewDRCTarget_});
  }
  stack(viewDayNight_, none, none);
  if (t.eScencMode == 3) {
    stack(viewWhiteBalance_, {viewRedAndBlueGain_}, {viewRedAndBlueGain_});
  } else {
    stack(viewWhiteBalance_, none, {viewRedAndBlueGain_});
  }
  const auto exposureRows = {viewGainRange_, viewShutterRange_, viewGainAndShutter_};
  // Shutter priority (1) shows the gain range and gain priority (2) the shutter range, that is,
  // the range of the quantity without priority. Manual (3) shows both ranges for lIspVersion 1,
  // and otherwise the gain slider with the shutter list. Auto and unknown values show no rows.
  switch (t.eExpType) {
    case 1:
      stack(viewExposureMode_, {viewGainRange_}, exposureRows);
      break;
    case 2:
      stack(viewExposureMode_, {viewShutterRange_}, exposureRows);
      break;
    case 3:
      if (t.lIspVersion == 1) {
        stack(viewExposureMode_, {viewGainRange_, viewShutterRange_}, exposureRows);
      } else {
        stack(viewExposureMode_, {viewGainAndShutter_}, exposureRows);
      }
      break;
    default:
      stack(viewExposureMode_, none, exposureRows);
      break;
  }
  stack(viewAntiFlick_, none, none);
  // Top down: anti-flicker, exposure, white balance, day/night, backlight,
  // then the noise reduction and the buttons.
  int y = 10;
  // This has to come after the stack calls, which settle the height of each group that the
  // positions are summed from.
  for (QWidget* g : {viewAntiFlick_, viewExposureMode_, viewWhiteBalance_, viewDayNight_, viewBacklight_, viewNR3D_,
                     viewEnd_}) {
    g->move(0, y);
    g->show();
    y += g->height();
  }
  advancedView_->resize(kWidth, y);
  return advancedView_;
}

// Puts ispCfgTmp_ into the controls without causing a write, so callers bring that record up to
// date first. It does not rearrange the advanced rows; that takes advancedIspView.
void IspViewController::fillControls() {
  const tagQX_ISP_CFG& t = ispCfgTmp_;
  setSlider(sliderBrightness_, t.lBright);
  setSlider(sliderContrast_, t.lContrast);
  setSlider(sliderHue_, t.lHue);
  setSlider(sliderSaturation_, t.lSaturation);
  setSlider(sliderSharpen_, t.lSharpen);
  btnMirror_->setChecked(t.bMirror);
  btnRotation_->setChecked(t.bFlip);
  // Must come before layoutBasicView, which places the Default button by whether this block is
  // visible.
  viewMirrorRotation_->setVisible(t.bSupportAdvanced);
  layoutBasicView();

  selectIndex(comboAntiFlick_, t.eAntiflick);
  selectIndex(comboExposureMode_, t.eExpType);
  selectIndex(comboDayNight_, t.eDayNightMode);
  selectIndex(comboBacklight_, t.eBLCType);
  textFieldGainRangeMin_->setText(QString::number(t.gainCtl.lCurMin));
  textFieldGainRangeMax_->setText(QString::number(t.gainCtl.lCurMax));
  textFieldShutterRangeMin_->setText(QString::number(t.shutterCtl.lCurMin));
  textFieldShutterRangeMax_->setText(QString::number(t.shutterCtl.lCurMax));
  // For other versions the two controls keep what they showed, and btnAdvancedOkClicked leaves
  // both fields alone by the same test.
  if (t.lIspVersion == 0) {
    setSlider(sliderGain_, t.lGainAjust);
    selectIndex(comboShutter_, t.eShutterAjust);
  }
  for (int64_t k = 0; k < t.lSizeOfScencModes && k < 8; ++k) {
    // The combo box may still hold the list of an earlier record, since only advancedIspView
    // rebuilds it. The count check skips positions it does not have yet; the rebuild then selects
    // the mode itself.
    if (t.scencModeList[k] == t.eScencMode && k < comboWhiteBalance_->count()) {
      selectIndex(comboWhiteBalance_, k);
    }
  }
  setLineSlider(sliderRedGain_, t.redGain);
  setLineSlider(sliderBlueGain_, t.blueGain);
  setLineSlider(sliderBLCTarget_, t.BLCTarget);
  setLineSlider(sliderDRCTarget_, t.DRCTarget);
  selectIndex(comboNR3D_, t.eNR3D != 0 ? 1 : 0);
}

// Without bSupportAdvanced the advanced controls keep the state they had. The Default and OK
// buttons are not touched in either case.
void IspViewController::setEnableView(bool enable) {
  for (QWidget* w : std::initializer_list<QWidget*>{sliderBrightness_, sliderContrast_, sliderSaturation_, sliderHue_,
                                                   sliderSharpen_, btnMirror_, btnRotation_}) {
    w->setEnabled(enable);
  }
  if (!ispCfgTmp_.bSupportAdvanced) return;
  for (QWidget* w : std::initializer_list<QWidget*>{
           comboAntiFlick_, comboExposureMode_, comboShutter_, comboWhiteBalance_, comboDayNight_, comboBacklight_,
           comboNR3D_, textFieldGainRangeMin_, textFieldGainRangeMax_, textFieldShutterRangeMin_,
           textFieldShutterRangeMax_, sliderGain_, sliderRedGain_, sliderBlueGain_, sliderBLCTarget_,
           sliderDRCTarget_}) {
    w->setEnabled(enable);
  }
}

void IspViewController::needRefresh() {
  if (delegate_) delegate_->ispViewControllerNeedRefresh(this);
}

void IspViewController::showAlert(const QString& text) {
  alertMessage_->setText(text);
  alertMessage_->show();
}

// ---- channel and answers

void IspViewController::setChannel(const QXChannelPtr& channel) {
  // Setting the same channel again changes nothing, so writes still on their way keep their
  // entries and their answers are matched.
  if (channel == channel_) return;
  channel_ = channel;
  std::memset(&ispCfg_, 0, sizeof ispCfg_);
  std::memset(&deviceCfg_, 0, sizeof deviceCfg_);
  // The old channel's writes answer for the old channel: no longer ours to wait for.
  writes_.clear();
  basicPending_ = false;
  isSaving_ = false;
}

void IspViewController::viewDidAppear_10_9() {
  // During an advanced save a reload would achieve nothing, because
  // doSomethingAfterNotificationByGet drops its answer. A message on show stays too.
  if (isSaving_) return;
  alertMessage_->hide();
  refreshDataSource();
}

// True means only that the request was made; the values come with the "Isp" answer that
// doSomethingAfterNotificationByGet handles.
bool IspViewController::refreshDataSource() {
  if (!channel_) return false;
  channel_->remoteGetIspCfg();
  return true;
}

// Handles two answers: "Isp" reloads the panel, and "DefaultIsp" mixes the defaults into the
// present record and writes the result to the device. Answers for another channel are ignored, as
// are those that come during an advanced save, since they would overwrite the controls being
// saved.
void IspViewController::doSomethingAfterNotificationByGet(const QXChannelPtr& channel, bool success,
                                                          const QString& name) {
  if (!channel || channel != channel_ || name.isEmpty() || isSaving_) return;
  const std::shared_ptr<const tagQX_ISP_CFG> cached = success ? channel->ispCfg() : nullptr;
  if (name == QLatin1String("Isp")) {
    if (cached) {
      copyRecord(ispCfg_, *cached);
    } else {
      // After a failed read the controls show a zero record, and as bSupportAdvanced is then
      // false, sharpness, mirror and flip disappear.
      std::memset(&ispCfg_, 0, sizeof ispCfg_);
    }
    copyRecord(deviceCfg_, ispCfg_);
    copyRecord(ispCfgTmp_, ispCfg_);
    fillControls();
    needRefresh();
    return;
  }
  if (name != QLatin1String("DefaultIsp") || !cached) return;
  const tagQX_ISP_CFG& d = *cached;
  // defaultValue_ tells which Default button asked. 1 takes just the basic values from the
  // defaults, with sharpness, flip and mirror only if the device supports them; 2 takes everything
  // except these seven fields.
  if (defaultValue_ == 1) {
    ispCfg_.lBright = d.lBright;
    ispCfg_.lContrast = d.lContrast;
    ispCfg_.lSaturation = d.lSaturation;
    ispCfg_.lHue = d.lHue;
    if (ispCfg_.bSupportAdvanced) {
      ispCfg_.lSharpen = d.lSharpen;
      ispCfg_.bFlip = d.bFlip;
      ispCfg_.bMirror = d.bMirror;
    }
  } else if (defaultValue_ == 2) {
    tagQX_ISP_CFG merged;
    copyRecord(merged, d);
    // The present basic values go back over the defaults: with brightness at 200 and a default of
    // 128, 200 stays, while the backlight mode, for instance, becomes the default one.
    merged.lBright = ispCfg_.lBright;
    merged.lContrast = ispCfg_.lContrast;
    merged.lSaturation = ispCfg_.lSaturation;
    merged.lHue = ispCfg_.lHue;
    merged.lSharpen = ispCfg_.lSharpen;
    merged.bMirror = ispCfg_.bMirror;
    merged.bFlip = ispCfg_.bFlip;
    copyRecord(ispCfg_, merged);
  }
  // This also gives up advanced choices that were not yet confirmed with OK.
  copyRecord(ispCfgTmp_, ispCfg_);
  tagQX_ISP_CFG out;
  copyRecord(out, ispCfg_);
  // Set on the outgoing copy, so that ispCfg_ does not take the mark here.
  out.lDefault = defaultValue_;
  // On failure writeFailed has already put the device's values back into both records, so the
  // controls filled below show those and not the defaults.
  if (!send(WriteKind::Default, out)) writeFailed(WriteKind::Default);
  fillControls();
  needRefresh();
}

void IspViewController::doSomethingAfterNotificationBySet(const QXChannelPtr& channel, bool success,
                                                          const QString& name) {
  // Only the answers of this panel's own writes on its channel, in the order sent.
  if (!channel || channel != channel_ || name != QLatin1String("setIsp") || writes_.empty()) return;
  const WriteKind kind = writes_.front().kind;
  // The confirmed record is now what writeFailed falls back to. It must be copied before pop_front
  // destroys the entry.
  if (success) copyRecord(deviceCfg_, writes_.front().record);
  writes_.pop_front();
  // Cleared on failure as well; left set, it would keep viewDidAppear_10_9 from reloading and have
  // get answers ignored.
  if (kind == WriteKind::Advanced) isSaving_ = false;
  if (!success) {
    showAlert(kSaveFailed);
    writeFailed(kind);
  }
  // Sends what changed during the wait as one write. If brightness goes from 10 through 11 to 12,
  // 10 is sent at once, 11 and 12 only set basicPending_, and once 10 is confirmed a single write
  // carries 12.
  if (basicPending_ && writes_.empty()) sendBasic();
}

// Gives the channel a copy of the record with the channel's index in it, and queues that copy for
// the answer. False means that nothing is on its way, and the caller then has to call writeFailed.
bool IspViewController::send(WriteKind kind, const tagQX_ISP_CFG& record) {
  if (!channel_) return false;
  PendingWrite w{kind, {}};
  copyRecord(w.record, record);
  tagQX_ISP_CFG& sent = w.record;
  sent.lChannel = channel_->index();
  if (!channel_->remoteWriteIspCfg(&sent)) return false;
  // Queued only after the channel took the write. An entry for a refused one would be matched with
  // the next write's answer and shift all later matches.
  writes_.push_back(w);
  return true;
}

void IspViewController::writeFailed(WriteKind kind) {
  // The device still holds its own values: the panel's record goes back to
  // them, so that the same edit is sent again by the next OK.
  copyRecord(ispCfg_, deviceCfg_);
  // ispCfgTmp_ is left alone too, so the visible rows still fit the modes chosen in the combo
  // boxes.
  if (kind == WriteKind::Advanced) return;  // the edited controls stay for a retry
  copyRecord(ispCfgTmp_, ispCfg_);
  fillControls();
  needRefresh();
}

// ---- basic edits

void IspViewController::sendBasic() {
  // Cleared first, as this write carries the newest values. The whole of ispCfg_ goes out,
  // advanced fields included, but choices not yet confirmed with OK are held in ispCfgTmp_ and the
  // controls and do not go along.
  basicPending_ = false;
  if (!send(WriteKind::Basic, ispCfg_)) {
    showAlert(kSaveFailed);
    writeFailed(WriteKind::Basic);
  }
}

// Takes over all five sliders whichever one moved, so ispCfg_ holds the newest position of each
// even while a write is on its way.
void IspViewController::sliderBasicClick() {
  if (!channel_) return;
  ispCfg_.lBright = sliderBrightness_->value();
  ispCfg_.lContrast = sliderContrast_->value();
  ispCfg_.lHue = sliderHue_->value();
  ispCfg_.lSaturation = sliderSaturation_->value();
  ispCfg_.lSharpen = sliderSharpen_->value();
  // One write on its way at a time; the newest values follow its answer.
  if (!writes_.empty()) {
    basicPending_ = true;
    return;
  }
  sendBasic();
}

// Follows the same rule as the sliders and shares basicPending_ with them, so a click and a drag
// made during one wait leave in the same write.
void IspViewController::btnMirrorOrRotationClicked() {
  if (!channel_) return;
  ispCfg_.bMirror = btnMirror_->isChecked();
  ispCfg_.bFlip = btnRotation_->isChecked();
  if (!writes_.empty()) {
    basicPending_ = true;
    return;
  }
  sendBasic();
}

// Changes no values yet; that happens when the "DefaultIsp" answer arrives. defaultValue_ is set
// before the request because the answer is sorted by it.
void IspViewController::btnBasicDefaultClicked() {
  defaultValue_ = 1;
  if (channel_) channel_->remoteGetDefaultIspCfg();
}

void IspViewController::btnAdvancedDefaultClicked() {
  defaultValue_ = 2;
  if (channel_) channel_->remoteGetDefaultIspCfg();
}

// ---- advanced edits

void IspViewController::comboSelected(QComboBox* combo) {
  // Only ispCfgTmp_ changes, so that the rows can follow the choice; nothing is sent before OK.
  // The boxes without a branch here have no rows that depend on them.
  if (combo == comboExposureMode_) {
    ispCfgTmp_.eExpType = combo->currentIndex();
  } else if (combo == comboWhiteBalance_) {
    // Goes by text, because the positions follow the device's own list. If that list is 0 and 2,
    // the second item reads "Night" and gives mode 2, where its index would give 1.
    ispCfgTmp_.eScencMode = sceneModeOfText(combo->currentText(), ispCfgTmp_.eScencMode);
  } else if (combo == comboDayNight_) {
    ispCfgTmp_.eDayNightMode = combo->currentIndex();
  } else if (combo == comboBacklight_) {
    ispCfgTmp_.eBLCType = combo->currentIndex();
  }
  needRefresh();
}

// Builds a full record from the controls, checks it and sends it if it differs from ispCfg_.
// Nothing is stored before the check has passed, so invalid input leaves the records as they were
// and the fields open for correction.
void IspViewController::btnAdvancedOkClicked() {
  alertMessage_->hide();
  tagQX_ISP_CFG r;
  // Starting from ispCfg_ keeps the fields that have no advanced control, and the basic edits made
  // since the last reload, which ispCfgTmp_ may lack.
  copyRecord(r, ispCfg_);
  r.eAntiflick = comboAntiFlick_->currentIndex();
  r.eExpType = comboExposureMode_->currentIndex();
  r.gainCtl.lCurMin = fieldValue(textFieldGainRangeMin_);
  r.gainCtl.lCurMax = fieldValue(textFieldGainRangeMax_);
  r.shutterCtl.lCurMin = fieldValue(textFieldShutterRangeMin_);
  r.shutterCtl.lCurMax = fieldValue(textFieldShutterRangeMax_);
  if (ispCfg_.lIspVersion == 0) {
    r.lGainAjust = sliderGain_->value();
    r.eShutterAjust = comboShutter_->currentIndex();
  }
  auto within = [](int64_t v, int lo, int hi) { return v >= lo && v <= hi; };
  // Both ends must lie within 1 to 100 for gain and 0 to 125 for shutter, with the lower end not
  // above the upper. A gain of 20 to 20 passes; 50 to 20 is refused.
  if (!within(r.gainCtl.lCurMin, kGainMin, kGainMax) || !within(r.gainCtl.lCurMax, kGainMin, kGainMax) ||
      r.gainCtl.lCurMin > r.gainCtl.lCurMax || !within(r.shutterCtl.lCurMin, kShutterMin, kShutterMax) ||
      !within(r.shutterCtl.lCurMax, kShutterMin, kShutterMax) || r.shutterCtl.lCurMin > r.shutterCtl.lCurMax) {
    showAlert(kInvalidParameter);
    return;
  }
  r.eScencMode = sceneModeOfText(comboWhiteBalance_->currentText(), r.eScencMode);
  r.redGain.lCur = sliderRedGain_->value();
  r.blueGain.lCur = sliderBlueGain_->value();
  r.eDayNightMode = comboDayNight_->currentIndex();
  // Auto also sets eIRCut to 1; the other two choices leave that field as it was.
  if (r.eDayNightMode == 0) r.eIRCut = 1;
  r.eBLCType = comboBacklight_->currentIndex();
  // Only the level of the chosen backlight mode is taken over. The other slider is hidden then,
  // and its field keeps the value from ispCfg_.
  if (r.eBLCType == 2) r.DRCTarget.lCur = sliderDRCTarget_->value();
  if (r.eBLCType == 1) r.BLCTarget.lCur = sliderBLCTarget_->value();
  r.eNR3D = comboNR3D_->currentIndex() != 0 ? 3 : 0;
  // With no change there is no write and isSaving_ stays clear. The comparison covers padding,
  // which is why r was made with copyRecord and not by assignment.
  if (std::memcmp(&r, &ispCfg_, sizeof r) == 0) return;
  copyRecord(ispCfg_, r);
  copyRecord(ispCfgTmp_, r);
  // From here until the answer arrives, get answers are ignored, so a reload cannot overwrite the
  // edited controls.
  isSaving_ = true;
  if (!send(WriteKind::Advanced, ispCfgTmp_)) {
    isSaving_ = false;
    showAlert(kSaveFailed);
    // Taking ispCfg_ back is what makes a retry work. If the backlight goes from 1 to 2 and the
    // write is refused, ispCfg_ holds 1 again while the box still shows 2, so the next OK finds a
    // difference and sends it.
    writeFailed(WriteKind::Advanced);
  }
}

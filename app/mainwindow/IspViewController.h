#pragma once
// The image adjustment panel of the live view: the basic view (brightness,
// contrast, hue, saturation; sharpness, mirror and flip when the camera has
// advanced settings) and the advanced view (anti-flicker, exposure, white
// balance, day/night, backlight, 3D noise reduction), shown as two sections
// of the live view's right panel. It reads and writes the channel's
// tagQX_ISP_CFG; the live view hands it the answers "Isp", "DefaultIsp" and
// "setIsp".
//
// Basic edits are written at once, but at most one write of the panel is on
// its way: a drag's newest values follow when the answer comes, so a burst
// never piles up and its answers cannot end a pending advanced save. A
// refused or failed write puts the panel's record back to what the device
// holds, so OK again retries the edit.
//
// Thread use: GUI thread only; device requests are asynchronous.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include <deque>

#include "QXDevice.h"

class IspViewController;

class IspViewControllerDelegate {
 public:
  virtual ~IspViewControllerDelegate() = default;
  virtual void ispViewControllerNeedRefresh(IspViewController* panel) = 0;
};

class IspViewController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kComboHeight = 24;
  static constexpr int kGroupPadding = 22;
  static constexpr int kRowGap = 10;
  static inline const QString kInvalidParameter = QStringLiteral("Invalid parameter.");
  static inline const QString kSaveFailed = QStringLiteral("Save failed.");

  explicit IspViewController(QObject* parent = nullptr);
  ~IspViewController() override;

  void setDelegate(IspViewControllerDelegate* d) { delegate_ = d; }
  void setChannel(const QXChannelPtr& channel);
  QXChannelPtr channel() const { return channel_; }
  void viewDidAppear_10_9();
  bool refreshDataSource();
  QWidget* basicIspView() const { return basicView_; }
  // Laid out anew from the working copy on every call.
  QWidget* advancedIspView();
  QWidget* advancedView() const { return advancedView_; }  // without a new layout
  bool isSupportAdvance() const { return ispCfg_.bSupportAdvanced; }
  void setEnableView(bool enable);

  void doSomethingAfterNotificationByGet(const QXChannelPtr& channel, bool success, const QString& name);
  void doSomethingAfterNotificationBySet(const QXChannelPtr& channel, bool success, const QString& name);

  // Actions of the controls.
  void sliderBasicClick();
  void btnMirrorOrRotationClicked();
  void btnBasicDefaultClicked();
  void btnAdvancedDefaultClicked();
  void btnAdvancedOkClicked();
  void comboSelected(QComboBox* combo);

  const tagQX_ISP_CFG& ispCfg() const { return ispCfg_; }
  const tagQX_ISP_CFG& ispCfgTmp() const { return ispCfgTmp_; }
  bool isSaving() const { return isSaving_; }
  // A write sent whose answer the panel has not heard yet.
  bool hasUnansweredWrites() const { return !writes_.empty(); }
  int defaultValue() const { return defaultValue_; }
  QLabel* alertMessage() const { return alertMessage_; }
  // A control of either view by its name (the outlet names).
  template <typename T>
  T* control(const char* name) const {
    T* w = basicView_->findChild<T*>(QString::fromLatin1(name));
    return w ? w : advancedView_->findChild<T*>(QString::fromLatin1(name));
  }

  // White balance texts: "Auto" 0, "Daytime" 1, "Night" 2, "Manual" 3.
  static QString sceneModeText(int32_t mode);
  static int32_t sceneModeOfText(const QString& text, int32_t otherwise);

 private:
  enum class WriteKind { Basic, Advanced, Default };
  struct PendingWrite {
    WriteKind kind;
    tagQX_ISP_CFG record;
  };

  void buildBasicView();
  void buildAdvancedView();
  void fillControls();
  void layoutBasicView();
  void needRefresh();
  void showAlert(const QString& text);
  // Hands a record to the channel; false when the channel refused it.
  bool send(WriteKind kind, const tagQX_ISP_CFG& record);
  void sendBasic();
  void writeFailed(WriteKind kind);

  QXChannelPtr channel_;
  tagQX_ISP_CFG ispCfg_;
  tagQX_ISP_CFG ispCfgTmp_;
  tagQX_ISP_CFG deviceCfg_;  // what the device last read back or took
  int defaultValue_ = 0;
  bool isSaving_ = false;
  bool basicPending_ = false;  // basic values changed while a write was on its way
  std::deque<PendingWrite> writes_;
  IspViewControllerDelegate* delegate_ = nullptr;

  QPointer<QWidget> basicView_;
  QPointer<QWidget> advancedView_;
  QWidget* viewMirrorRotation_ = nullptr;
  QPushButton* btnBasicDefault_ = nullptr;
  QSlider* sliderBrightness_ = nullptr;
  QSlider* sliderContrast_ = nullptr;
  QSlider* sliderSaturation_ = nullptr;
  QSlider* sliderHue_ = nullptr;
  QSlider* sliderSharpen_ = nullptr;
  QCheckBox* btnMirror_ = nullptr;
  QCheckBox* btnRotation_ = nullptr;

  QWidget* viewAntiFlick_ = nullptr;
  QWidget* viewExposureMode_ = nullptr;
  QWidget* viewWhiteBalance_ = nullptr;
  QWidget* viewDayNight_ = nullptr;
  QWidget* viewBacklight_ = nullptr;
  QWidget* viewGainRange_ = nullptr;
  QWidget* viewShutterRange_ = nullptr;
  QWidget* viewGainAndShutter_ = nullptr;
  QWidget* viewRedAndBlueGain_ = nullptr;
  QWidget* viewBLCTarget_ = nullptr;
  QWidget* viewDRCTarget_ = nullptr;
  QWidget* viewNR3D_ = nullptr;
  QWidget* viewEnd_ = nullptr;
  QComboBox* comboAntiFlick_ = nullptr;
  QComboBox* comboExposureMode_ = nullptr;
  QComboBox* comboShutter_ = nullptr;
  QComboBox* comboWhiteBalance_ = nullptr;
  QComboBox* comboDayNight_ = nullptr;
  QComboBox* comboBacklight_ = nullptr;
  QComboBox* comboNR3D_ = nullptr;
  QLineEdit* textFieldGainRangeMin_ = nullptr;
  QLineEdit* textFieldGainRangeMax_ = nullptr;
  QLineEdit* textFieldShutterRangeMin_ = nullptr;
  QLineEdit* textFieldShutterRangeMax_ = nullptr;
  QSlider* sliderGain_ = nullptr;
  QSlider* sliderRedGain_ = nullptr;
  QSlider* sliderBlueGain_ = nullptr;
  QSlider* sliderBLCTarget_ = nullptr;
  QSlider* sliderDRCTarget_ = nullptr;
  QLabel* alertMessage_ = nullptr;
};

#include "ConfigPageSupport.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace ConfigPageSupport {

void reloadChannelCombo(QComboBox* combo, int channelCount) {
  const int selected = combo->currentIndex();
  QSignalBlocker block(combo);
  combo->clear();
  for (int i = 0; i < channelCount; ++i) combo->addItem(QString::asprintf("Channel%02d", i + 1));
  if (channelCount <= 0) return;
  combo->setCurrentIndex(selected >= 0 && selected < channelCount ? selected : 0);
}

bool isCameraType(int eType) { return eType == 2 || eType == 4 || eType == 6 || eType == 7; }

QXChannelPtr channelOf(const QXDevicePtr& device, int index) {
  if (!device || index < 0 || index >= device->channelCount()) return nullptr;
  return device->channelAt(index);
}

QLabel* addRow(QGridLayout* grid, int row, const QString& label, QWidget* control) {
  auto* text = new QLabel(label);
  grid->addWidget(text, row, 0, Qt::AlignRight);
  grid->addWidget(control, row, 1);
  return text;
}

}  // namespace ConfigPageSupport

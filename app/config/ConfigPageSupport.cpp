#include "ConfigPageSupport.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace configpage {

void reloadChannelCombo(QComboBox* combo, int channelCount) {
  const int selected = combo->currentIndex();
  QSignalBlocker block(combo);
  combo->clear();
  for (int i = 0; i < channelCount; ++i) combo->addItem(QString::asprintf("Channel%02d", i + 1));
  if (channelCount <= 0) return;
  combo->setCurrentIndex(selected >= 0 && selected < channelCount ? selected : 0);
}

QLabel* addRow(QGridLayout* grid, int row, const QString& label, QWidget* control) {
  auto* text = new QLabel(label);
  grid->addWidget(text, row, 0, Qt::AlignRight);
  grid->addWidget(control, row, 1);
  return text;
}

}  // namespace configpage

/*
 * Builds the box, opens it without blocking and passes the user's choice to a callback.
 */
#include "ConfigAlertSheet.h"

#include <QMessageBox>
#include <QPushButton>
#include <memory>

QMessageBox* showAlertSheet(QWidget* window, const QString& informativeText, std::function<void(int)> done) {
  auto* box = new QMessageBox(window);
  box->setObjectName(QStringLiteral("alertSheet"));
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setText(QStringLiteral("Alarm"));
  box->setInformativeText(informativeText);
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box->setDefaultButton(ok);
  // The shared flag lets done run once even if finished is emitted again.
  auto answered = std::make_shared<bool>(false);
  QObject::connect(box, &QMessageBox::finished, box, [box, ok, answered, done = std::move(done)](int) {
    if (*answered) return;
    *answered = true;
    if (done) done(box->clickedButton() == ok ? kAlertFirstButton : kAlertSecondButton);
  });
  // open() returns at once, so the caller gets the pointer before any answer; it becomes invalid
  // once the box closes.
  box->open();
  return box;
}

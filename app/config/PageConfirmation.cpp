/*
 * Builds a message box, returns at once, and passes the user's choice to a callback when the box
 * finishes.
 */
#include "PageConfirmation.h"

#include <QMessageBox>
#include <QPushButton>
#include <QPointer>

namespace PageConfirmation {

void ask(QWidget* page, const QString& question, std::function<void(bool ok)> done) {
  auto* box = new QMessageBox(page->window());
  box->setObjectName(QLatin1String(kObjectName));
  box->setIcon(QMessageBox::Warning);
  box->setText(QStringLiteral("Alarm"));
  box->setInformativeText(question);
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box->setWindowModality(Qt::WindowModal);
  // The box frees itself once closed, so no caller has to keep or delete it.
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<QPushButton> okButton(ok);
  // With page as the context object the connection ends when the page is destroyed, so done is not
  // called for a page that is gone.
  QObject::connect(box, &QMessageBox::finished, page, [box, okButton, done = std::move(done)](int) {
    done(okButton && box->clickedButton() == okButton);
  });
  box->open();
}

}  // namespace PageConfirmation

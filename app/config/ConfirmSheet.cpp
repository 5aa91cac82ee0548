/*
 * Builds a window-modal message box that deletes itself on closing and passes the answer to a
 * callback; ask returns while the box is still open.
 */
#include "ConfirmSheet.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace ConfirmSheet {

void ask(QWidget* page, const QString& informative, std::function<void(int)> done) {
  auto* box = new QMessageBox(page ? page->window() : nullptr);
  box->setObjectName(QString::fromLatin1(kObjectName));
  box->setIcon(QMessageBox::Warning);
  box->setText(QStringLiteral("Alarm"));
  box->setInformativeText(informative);
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<QWidget> owner(page);
  QObject::connect(box, &QMessageBox::finished, box, [box, ok, owner, done = std::move(done)](int) {
    // A page gone with its window takes no answer.
    if (!owner || !done) return;
    // Whatever ends the box other than the "OK" button, Escape included, counts as kCancel.
    done(box->clickedButton() == ok ? kOK : kCancel);
  });
  box->open();
}

}  // namespace ConfirmSheet

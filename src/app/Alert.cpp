#include "app/Alert.h"

#include <QCoreApplication>
#include <QLabel>

namespace vazu {

QString alertTitle()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Zendarlowe") : name;
}

std::unique_ptr<QMessageBox> makeAlert(QMessageBox::Icon icon, const QString &headline, const QString &details,
                                       QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(icon, alertTitle(), headline, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(details);
    // Qt gives the informative text a label of its own, which guesses rich
    // text unless told otherwise.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    return box;
}

} // namespace vazu

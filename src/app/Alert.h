#pragma once

#include <QMessageBox>

#include <memory>

namespace vazu {

// A message box in the program's form: the application's name as the window
// title, the headline as the message and the details below it, all as plain
// text (they may hold names and addresses from the network).
std::unique_ptr<QMessageBox> makeAlert(QMessageBox::Icon icon, const QString &headline, const QString &details,
                                       QWidget *parent = nullptr);

// The window title of every alert.
QString alertTitle();

} // namespace vazu

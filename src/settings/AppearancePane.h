#pragma once

// AppearancePane: the launcher's interface mode, the window style, output
// colours and their scheme, and error explanations. Each control writes its
// setting the moment the user changes it; showing the pane writes nothing.
// liquidGlass is not offered here; a stored liquidGlass leaves no style
// chosen (it is drawn as frostedGlass).

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QWidget;

namespace vazu::settings {

class AppearancePane : public QWidget {
    Q_OBJECT
public:
    explicit AppearancePane(QWidget *parent = nullptr);

private:
    QWidget *segmented(const QString &key, const QList<QPair<QString, QString>> &options, const QString &current,
                       QButtonGroup **group);

    QCheckBox *colorsEnabled_ = nullptr;
    QWidget *schemePicker_ = nullptr;
};

} // namespace vazu::settings

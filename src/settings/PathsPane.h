#pragma once

// PathsPane: the default working directory of new launcher windows, whether
// the extra folders go on the PATH (zsh only), and the ordered list of extra
// folders (PathStore). Missing folders are drawn in red. Long folders show
// on one line with their middle left out; a folder whose name holds ":" (the
// PATH separator) is refused in red.
//
// Each time the pane is shown it waits for the store's queued writes and
// then reads the file again, so a deleted entry never comes back. Every
// write of the list is checked: a failed one says so in the pane.

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vazu::settings {

class MiddleElidedLabel;
class SaveFailureLabel;
class SettingsServices;

class PathRow : public QWidget {
    Q_OBJECT
public:
    PathRow(const QString &path, bool isValid, bool isFirst, bool isLast, QWidget *parent = nullptr);

    QPushButton *upButton() const { return up_; }
    QPushButton *downButton() const { return down_; }
    QPushButton *deleteButton() const { return delete_; }
    bool isValid() const { return valid_; }

signals:
    void moveUp();
    void moveDown();
    void remove();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovering(bool hovering);
    bool valid_;
    QWidget *buttons_ = nullptr;
    QPushButton *up_ = nullptr;
    QPushButton *down_ = nullptr;
    QPushButton *delete_ = nullptr;
};

class PathsPane : public QWidget {
    Q_OBJECT
public:
    explicit PathsPane(std::shared_ptr<SettingsServices> services, QWidget *parent = nullptr);

    void chooseWorkingDirectory();
    void resetWorkingDirectory();
    void addPath();
    void deletePath(const QString &path);
    void movePathUp(int row);
    void movePathDown(int row);
    // The store's file again (after its queued writes), then the rows.
    void reload();
    void shellDidChange();

    QStringList paths() const { return paths_; }
    QList<PathRow *> rows() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void rebuildRows();
    void showWorkingDirectory();
    template <typename Edit>
    void editList(Edit edit);

    std::shared_ptr<SettingsServices> services_;
    QString workingDirectoryDisplay_;
    bool workingDirectoryIsValid_ = true;
    QStringList paths_;
    QHash<QString, bool> pathValidity_;
    bool isZsh_ = true;
    bool shownBefore_ = false;

    MiddleElidedLabel *directoryText_ = nullptr;
    QPushButton *reset_ = nullptr;
    QLabel *directoryInvalid_ = nullptr;
    QCheckBox *customEnabled_ = nullptr;
    QLabel *requiresZsh_ = nullptr;
    QVBoxLayout *rowsLayout_ = nullptr;
    QLabel *empty_ = nullptr;
    QLabel *colonRefused_ = nullptr;
    SaveFailureLabel *saveFailed_ = nullptr;
};

} // namespace vazu::settings

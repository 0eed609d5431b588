#pragma once

// SettingsView: the settings window's content. A sidebar of the ten
// categories on the left and, on the right, the selected category's header
// and pane, over the window background of the chosen appearance style
// (redrawn as soon as the style setting changes). It starts on General; a
// pane is built anew on each selection, so a visit shows what the stores
// hold at that moment. The frame itself stores nothing. It is 720 × 480 as
// the window opens it, and can shrink to 621 × 360 on a small screen (the
// detail column scrolls) or grow, the form then centred in the column.
//
//     auto *view = new SettingsView(services);
//     view->setPaneFactory(SettingsCategory::updates, [] { return new UpdatesPane; });
//
// Startup, Updates and Remote show an empty pane until a factory is set.

#include "settings/core/SettingsCategory.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace vazu {
class AdaptiveWindowBackground;
}

namespace vazu::settings {

class SettingsServices;

// One sidebar entry: the category's symbol in its tint and its title, white
// on the selection colour while selected. Rows take the focus (Tab, click);
// Up and Down on a focused row select the category above or below it.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRow(core::SettingsCategory category, bool isSelected, QWidget *parent = nullptr);
    core::SettingsCategory category() const { return category_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

signals:
    // Up (-1) or Down (+1) pressed on the row.
    void stepRequested(int delta);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    core::SettingsCategory category_;
    bool selected_;
};

class SettingsView : public QWidget {
    Q_OBJECT
public:
    using PaneFactory = std::function<QWidget *()>;

    explicit SettingsView(std::shared_ptr<SettingsServices> services, QWidget *parent = nullptr);

    core::SettingsCategory selected() const { return selected_; }
    void select(core::SettingsCategory category);
    // Builds the pane of `category` with this factory from now on.
    void setPaneFactory(core::SettingsCategory category, PaneFactory factory);

    QList<SidebarRow *> sidebarRows() const { return rows_; }
    // The pane shown now.
    QWidget *pane() const { return pane_; }
    AdaptiveWindowBackground *background() const { return background_; }

signals:
    void selectionChanged(core::SettingsCategory category);

private:
    // Selects the row `delta` away from the focused one and focuses it.
    void step(int delta);
    void showSelected();
    QWidget *makePane(core::SettingsCategory category);
    QWidget *makeHeader(core::SettingsCategory category);

    std::shared_ptr<SettingsServices> services_;
    core::SettingsCategory selected_ = core::SettingsCategory::general;
    QHash<core::SettingsCategory, PaneFactory> factories_;
    AdaptiveWindowBackground *background_ = nullptr;
    QList<SidebarRow *> rows_;
    QScrollArea *detail_ = nullptr;
    QPointer<QWidget> pane_;
};

} // namespace vazu::settings

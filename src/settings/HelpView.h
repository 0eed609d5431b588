#pragma once

// HelpView: the help window's content. A sidebar with a search field and the
// topics the search leaves (each with an excerpt around the hit when the
// title itself does not match), and the selected topic's page. It starts on
// the overview with an empty search; the home button goes back there.
//
// The key caps show the launcher's hot key as the user set it (asked from
// the services when the view is made) and the aliases page shows the real
// aliases file.

#include "settings/core/HelpTopic.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vazu {
class AdaptiveWindowBackground;
}

namespace vazu::settings {

class SettingsServices;

class TopicRow : public QAbstractButton {
    Q_OBJECT
public:
    TopicRow(core::HelpTopic topic, bool isSelected, std::optional<QString> snippet, QWidget *parent = nullptr);
    core::HelpTopic topic() const { return topic_; }
    bool isSelected() const { return selected_; }
    QString snippet() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    core::HelpTopic topic_;
    bool selected_;
    QLabel *title_ = nullptr;
    QLabel *snippet_ = nullptr;
    QLabel *symbol_ = nullptr;
};

class HelpView : public QWidget {
    Q_OBJECT
public:
    explicit HelpView(std::shared_ptr<SettingsServices> services, QWidget *parent = nullptr);

    core::HelpTopic selected() const { return selected_; }
    QString searchText() const;
    void setSearchText(const QString &text);
    void selectTopic(core::HelpTopic topic);
    void goHome();
    void clearSearch();

    QList<TopicRow *> topicRows() const;
    bool showsNoResults() const;
    QLineEdit *searchField() const { return search_; }
    QToolButton *clearButton() const { return clear_; }
    QWidget *page() const { return page_; }

private:
    void rebuildSidebar();
    void showPage();

    std::shared_ptr<SettingsServices> services_;
    core::HelpContext context_;
    core::HelpTopic selected_ = core::HelpTopic::overview;
    AdaptiveWindowBackground *background_ = nullptr;
    QLineEdit *search_ = nullptr;
    QToolButton *clear_ = nullptr;
    QWidget *list_ = nullptr;
    QVBoxLayout *listLayout_ = nullptr;
    QWidget *noResults_ = nullptr;
    QScrollArea *listArea_ = nullptr;
    QScrollArea *detail_ = nullptr;
    QWidget *page_ = nullptr;
};

} // namespace vazu::settings

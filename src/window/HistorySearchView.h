#pragma once

#include "stores/HistoryEntry.h"

#include <QDialog>
#include <QList>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;

namespace vazu {

// The history search sheet of a launcher window: a search field that keeps
// the keyboard, the best 50 matches below it (the whole history for an empty
// query) and a footer with the key hints and the number of matches.
//
// Up and Down move the selection with wrap-around, Return or keypad Enter
// and a click on a row choose a command, Escape closes. Every other key goes
// to the search field. Choosing calls onApply with the command (which is not
// run); closing calls onClose. Each change of the query selects the first
// match again.
class HistorySearchView : public QDialog {
    Q_OBJECT
public:
    using Search = std::function<QList<HistoryEntry>(const QString &query)>;

    // search: the history search (the shared history's, when empty).
    explicit HistorySearchView(QWidget *parent = nullptr, Search search = {});

    std::function<void(const QString &command)> onApply;
    std::function<void()> onClose;

    // Opens the sheet over its window: empty query, focused field, the
    // first results listed with the first one selected.
    void present();

    void refresh();
    void moveSelection(int step);
    void apply();
    void close();
    void tapRow(int index);

    QString query() const;
    const QList<HistoryEntry> &results() const { return results_; }
    int selected() const { return selected_; }
    QLineEdit *searchField() const { return field_; }
    QListWidget *resultList() const { return list_; }
    QString countText() const;

    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showResults();
    void showSelection();

    Search search_;
    QLineEdit *field_ = nullptr;
    QListWidget *list_ = nullptr;
    QLabel *count_ = nullptr;
    QList<HistoryEntry> results_;
    int selected_ = 0;
    bool closing_ = false;
};

} // namespace vazu

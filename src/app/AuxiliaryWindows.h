#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

namespace vazu {

// The settings, help and about windows. Each is made the first time it is
// opened, kept for the rest of the program's life and reused: closing one
// only hides it. Its content comes from the factory given for its kind (an
// empty body when there is none); the frame, title and size are this class's:
//
//   settings  "window.settings.title"  720 × 480, as small as its content allows
//   help      "window.help.title"      720 × 480, at least 680 × 400
//   about     "window.about.title"     the content's own size, fixed
//
// A window is never made smaller than its content's minimum size, and opens
// no larger than the screen's free area.
//
// An opened window is centred on the launcher's screen when it is made,
// raised and activated. These are windows of their own, not launcher
// windows: none is tied to a launcher window (a new or hidden launcher
// window leaves them where they are), and they stay until closed or hidden
// by hideAll(). windowClosed tells when one of them is closed. Main thread
// only; the windows are deleted with this object.
class AuxiliaryWindows : public QObject {
    Q_OBJECT
public:
    enum class Kind { Settings, Help, About };
    Q_ENUM(Kind)
    using ContentFactory = std::function<QWidget *()>;

    explicit AuxiliaryWindows(QObject *parent = nullptr);
    ~AuxiliaryWindows() override;

    // The content of `kind`'s window, asked for once, when it is first opened.
    void setContentFactory(Kind kind, ContentFactory factory);

    // Shows `kind`'s window (made on the screen of `launcherWindow`, or on
    // the primary screen) and gives it the keyboard; returns it.
    QWidget *open(Kind kind, QWidget *launcherWindow);

    // The window of `kind`, or null before it was first opened.
    QWidget *window(Kind kind) const;

    void hideAll();

signals:
    void windowClosed(vazu::AuxiliaryWindows::Kind kind);

private:
    struct Slot {
        QPointer<QWidget> window;
        ContentFactory factory;
    };
    QWidget *make(Kind kind);
    void watchClose(Kind kind, QWidget *window);

    std::array<Slot, 3> slots_;
};

} // namespace vazu

#pragma once

// AboutView: the about window's content: icon, name, version of this build
// (selectable), a description, links to the source repository and its
// licence (opened through the services), and the copyright line, over the
// window background of the appearance style. 320 wide, as high as it needs.

#include <QWidget>

#include <memory>

namespace vazu {
class AdaptiveWindowBackground;
}

namespace vazu::settings {

class SettingsServices;

class AboutView : public QWidget {
    Q_OBJECT
public:
    explicit AboutView(std::shared_ptr<SettingsServices> services, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::shared_ptr<SettingsServices> services_;
    AdaptiveWindowBackground *background_ = nullptr;
};

} // namespace vazu::settings

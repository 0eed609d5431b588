#pragma once

#include "app/HostBrowser.h"

#include <memory>

namespace velmorane {
class BonjourBrowser;
}

namespace vazu {

// Discovery of other launchers through DNS-SD ("_zendarlowe._tcp" in the
// default domain). Endpoints travel as velmorane::BonjourEndpoint values.
class BonjourHostBrowser : public HostBrowser {
public:
    static constexpr const char *ServiceType = "_zendarlowe._tcp";

    BonjourHostBrowser();
    ~BonjourHostBrowser() override;

    void start() override;
    void stop() override;
    void resolve(const QVariant &endpoint, double timeoutSeconds,
                 std::function<void(const QString &host, const QString &error)> done) override;

private:
    std::unique_ptr<velmorane::BonjourBrowser> browser_;
};

} // namespace vazu

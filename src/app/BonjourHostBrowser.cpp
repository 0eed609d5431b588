#include "app/BonjourHostBrowser.h"

#include "velmorane/BonjourBrowser.h"

#include <QMetaType>

Q_DECLARE_METATYPE(velmorane::BonjourEndpoint)

namespace vazu {

BonjourHostBrowser::BonjourHostBrowser()
    : browser_(std::make_unique<velmorane::BonjourBrowser>(QString::fromLatin1(ServiceType)))
{
    browser_->setOnFound([this](const velmorane::BonjourBrowser::Service &service) {
        if (onFound)
            onFound(service.name, QVariant::fromValue(service.endpoint));
    });
    browser_->setOnLost([this](const velmorane::BonjourBrowser::Service &service) {
        if (onLost)
            onLost(service.name, QVariant::fromValue(service.endpoint));
    });
}

BonjourHostBrowser::~BonjourHostBrowser()
{
    // Stop the browse before the callbacks above lose their object.
    browser_.reset();
}

void BonjourHostBrowser::start()
{
    browser_->start();
}

void BonjourHostBrowser::stop()
{
    browser_->stop();
}

void BonjourHostBrowser::resolve(const QVariant &endpoint, double timeoutSeconds,
                                 std::function<void(const QString &, const QString &)> done)
{
    if (!endpoint.canConvert<velmorane::BonjourEndpoint>()) {
        done(QString(), QStringLiteral("not a service endpoint"));
        return;
    }
    velmorane::BonjourBrowser::resolve(endpoint.value<velmorane::BonjourEndpoint>(), timeoutSeconds,
                                       [done](velmorane::Result<velmorane::BonjourBrowser::Resolved> result) {
                                           if (result)
                                               done(result->host, QString());
                                           else
                                               done(QString(), result.error().localizedDescription());
                                       });
}

} // namespace vazu

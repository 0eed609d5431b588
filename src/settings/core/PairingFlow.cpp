#include "settings/core/PairingFlow.h"

#include "settings/core/PairingErrorText.h"
#include "settings/core/SaveCheck.h"

#include "platform/Localization.h"
#include "platform/Log.h"
#include "remote/ComputerName.h"
#include "remote/RemoteAddress.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemotePairingClient.h"
#include "stores/RemoteHostStore.h"

#include <QPointer>

namespace vazu::settings::core {

using platform::localized;

namespace {
// Each pairing request waits this long for the host (the connection's time-out).
const int requestTimeoutSeconds = int(remote::RemoteConnectionManager::configFor({}).connectTimeout);
} // namespace

PairingFlow::PairingFlow(RemoteServices services, QObject *parent) : QObject(parent), services_(std::move(services))
{
}

PairingFlow::~PairingFlow() = default;

std::optional<quint16> PairingFlow::parsePort(const QString &portText)
{
    QStringView digits(portText);
    bool negative = false;
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
        negative = digits.front() == QLatin1Char('-');
        digits = digits.mid(1);
    }
    if (digits.isEmpty() || digits.size() > 9)
        return std::nullopt;
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int value = digits.toInt();
    if (negative || value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

std::variant<PairingFlow::Target, QString> PairingFlow::validate(const QString &hostText, const QString &portText)
{
    const QString host = remote::parseHostPort(hostText);
    if (!remote::isValidHost(host))
        return localized(QStringLiteral("settings.remote.error.host.invalid"));
    const auto port = parsePort(portText);
    if (!port)
        return localized(QStringLiteral("settings.remote.error.port"));
    return Target{host, *port};
}

void PairingFlow::fail(const QString &message)
{
    error_ = message;
    processing_ = false;
    emit changed();
}

QString PairingFlow::deviceName() const
{
    if (services_.deviceName)
        return *services_.deviceName;
    const QString name = remote::computerName();
    return name.isEmpty() ? QStringLiteral("Linux") : name;
}

void PairingFlow::requestPairing(const QString &hostText, const QString &portText)
{
    if (step_ != Step::inputHost || processing_)
        return;
    const auto checked = validate(hostText, portText);
    if (const auto *reason = std::get_if<QString>(&checked))
        return fail(*reason);
    const Target target = std::get<Target>(checked);
    normalizedHost_ = target.host;
    port_ = target.port;
    processing_ = true;
    error_.clear();
    emit changed();

    const QString endpoint = remote::urlHost(target.host) + QLatin1Char(':') + QString::number(services_.pairingPort);
    platform::log(QStringLiteral("🔌 [Pair] hello to ws://") + endpoint);
    client_ = std::make_shared<remote::RemotePairingClient>(
        RemoteHost{{}, target.host, target.port}, services_.pairingPort, services_.keychain, services_.connections);
    QPointer<PairingFlow> self(this);
    std::weak_ptr<remote::RemotePairingClient> asked = client_;
    client_->requestCode([self, asked, target, this](std::optional<QString> error) {
        // A cancelled or replaced request answers nobody.
        if (!self || asked.lock() != client_)
            return;
        if (error) {
            platform::log(QStringLiteral("❌ [Pair] hello failed: ") + *error);
            return fail(target.host + QLatin1Char(':') + QString::number(services_.pairingPort) + QStringLiteral(" - ")
                        + pairingErrorText(client_->lastFailure(), *error, requestTimeoutSeconds));
        }
        platform::log(QStringLiteral("✅ [Pair] hello received"));
        needsConsent_ = !client_->offersProtectedPairing();
        consented_ = false;
        step_ = Step::inputCode;
        processing_ = false;
        emit changed();
    });
}

void PairingFlow::setConsent(bool consented)
{
    if (consented_ == consented)
        return;
    consented_ = consented;
    emit changed();
}

bool PairingFlow::canPair(const QString &code) const
{
    return step_ == Step::inputCode && !processing_ && client_ && !code.isEmpty() && (!needsConsent_ || consented_);
}

void PairingFlow::pair(const QString &code, const QString &name)
{
    if (step_ != Step::inputCode || processing_ || !client_ || (needsConsent_ && !consented_))
        return;
    if (needsConsent_)
        client_->allowUnprotectedPairing();
    processing_ = true;
    error_.clear();
    emit changed();

    platform::log(QStringLiteral("🔌 [Pair] verify to ws://") + remote::urlHost(normalizedHost_) + QLatin1Char(':')
                  + QString::number(services_.pairingPort));
    const RemoteHost saved{name.trimmed().isEmpty() ? normalizedHost_ : name, normalizedHost_, port_};
    QPointer<PairingFlow> self(this);
    std::weak_ptr<remote::RemotePairingClient> asked = client_;
    RemoteHostStore *hosts = services_.hosts;
    // The client saves the token itself; the host is saved here even after
    // a cancel, or once the flow is gone, since the host has paired us.
    client_->verify(code, deviceName(), [self, asked, saved, hosts](remote::RemotePairingClient::Result result) {
        const bool current = self && asked.lock() && asked.lock() == self->client_;
        const auto *error = std::get_if<QString>(&result);
        if (error) {
            platform::log(QStringLiteral("❌ [Pair] verify failed: ") + *error);
            if (current)
                self->fail(pairingErrorText(self->client_->lastFailure(), *error, requestTimeoutSeconds));
            return;
        }
        platform::log(QStringLiteral("✅ [Pair] verify ok"));
        SaveCheck check(hosts->fileURL());
        hosts->upsertRemoteHost(saved);
        hosts->flush();
        if (!current)
            return;
        if (!check.succeeded())
            return self->fail(localized(QStringLiteral("settings.save.failed")));
        self->client_.reset();
        emit self->succeeded();
    });
}

void PairingFlow::cancel()
{
    needsConsent_ = consented_ = false;
    if (client_) {
        client_->cancel();
        cancelled_.push_back(std::move(client_));
    }
    client_.reset();
    processing_ = false;
}

} // namespace vazu::settings::core

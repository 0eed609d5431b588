/*
 * Turns a connection's scheme, host, port and path into URLs for the socket and for pairing
 * requests. Each URL is joined as text and then checked by parseURL, so parts that do not fit
 * together give an empty optional.
 */
#include "velmorane/ConnectionConfig.h"

namespace velmorane {

namespace {

std::optional<QUrl> parseURL(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

QString ConnectionConfig::schemeString(Scheme scheme)
{
    return scheme == Scheme::wss ? QStringLiteral("wss") : QStringLiteral("ws");
}

std::optional<ConnectionConfig::Scheme> ConnectionConfig::schemeFromString(const QString &text)
{
    if (text == QLatin1String("ws"))
        return Scheme::ws;
    if (text == QLatin1String("wss"))
        return Scheme::wss;
    return std::nullopt;
}

// The path follows the port with nothing between them: "chat" after port 80 would read as the port
// "80chat" and give no URL.
std::optional<QUrl> ConnectionConfig::url() const
{
    return parseURL(schemeString(scheme) + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port)
                    + path);
}

std::optional<QUrl> ConnectionConfig::pairingBaseURL() const
{
    // Pairing is encrypted exactly when the socket is, and shares its port unless pairingPort is
    // set.
    const QString httpScheme = scheme == Scheme::wss ? QStringLiteral("https") : QStringLiteral("http");
    return parseURL(httpScheme + QStringLiteral("://") + host + QLatin1Char(':')
                    + QString::number(pairingPort.value_or(port)));
}

std::optional<QUrl> ConnectionConfig::pairingURL(const QString &endpoint) const
{
    const std::optional<QUrl> base = pairingBaseURL();
    if (!base)
        return std::nullopt;
    // One leading slash is cut because the join adds its own, so "/pair/hello" and "pair/hello"
    // give the same URL.
    const QString relative = endpoint.startsWith(QLatin1Char('/')) ? endpoint.mid(1) : endpoint;
    return parseURL(base->toString(QUrl::FullyEncoded) + QLatin1Char('/') + relative);
}

} // namespace velmorane

#pragma once

// ConnectionConfig: where a client connects, and how long it may take.
//
//     velmorane::ConnectionConfig config{"10.0.0.5", 52731, 52732,
//                                        velmorane::ConnectionConfig::Scheme::ws, 10.0, "/ws"};
//     config.url();                        // ws://10.0.0.5:52731/ws
//     config.pairingBaseURL();             // http://10.0.0.5:52732
//     config.pairingURL("/pair/hello");    // http://10.0.0.5:52732/pair/hello
//
// The host goes into URLs verbatim: a literal IPv6 address must come with its
// brackets. No field is validated when the value is built.

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <optional>

namespace velmorane {

struct ConnectionConfig {
    enum class Scheme { ws, wss };

    QString host;
    qint64 port = 0;                   // WebSocket port
    std::optional<qint64> pairingPort; // HTTP pairing port; absent: `port`
    Scheme scheme = Scheme::ws;
    double connectTimeout = 0; // seconds
    QString path;              // appended verbatim after the port, e.g. "/ws"

    // "ws" or "wss".
    static QString schemeString(Scheme scheme);
    // The scheme of exactly "ws" or "wss"; absent for any other text.
    static std::optional<Scheme> schemeFromString(const QString &text);

    // scheme "://" host ":" port path, when that is a valid URL.
    std::optional<QUrl> url() const;
    // "http" (or "https" for wss) "://" host ":" pairing port, no path.
    std::optional<QUrl> pairingBaseURL() const;
    // The pairing base URL with `path` appended; one leading "/" of `path`
    // is dropped first, so "/pair/hello" and "pair/hello" give the same URL.
    std::optional<QUrl> pairingURL(const QString &path) const;

    bool operator==(const ConnectionConfig &other) const = default;
};

} // namespace velmorane

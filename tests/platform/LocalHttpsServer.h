#pragma once

#include <QByteArray>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>

namespace vazu::test {

// An https server on 127.0.0.1 with a throwaway self-signed certificate
// (made with the openssl tool), answering GET requests from a table of
// paths on the test's own event loop. A path marked `hang` is never
// answered. Unknown paths get 404.
class LocalHttpsServer : public QTcpServer {
public:
    struct Response {
        QByteArray body;
        int status = 200;
        bool hang = false;
    };

    // False (with the reason in `error`) when no certificate could be made.
    bool start();
    QString error;

    QSslCertificate certificate() const { return certificate_; }
    QString url(const QString &path) const;

    QMap<QByteArray, Response> routes;
    QMap<QByteArray, int> requests; // path -> times asked
    int connections = 0;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QTemporaryDir dir_;
    QSslCertificate certificate_;
    QSslKey key_;
};

} // namespace vazu::test

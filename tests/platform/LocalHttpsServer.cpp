/*
 * Serves canned https answers to tests from the loopback address. start() has openssl write a key
 * and certificate into a temporary folder, loads both and listens; url() gives a usable address
 * only after that. An accepted connection gets its own socket and buffer, gathers bytes until the
 * request header is complete, counts the request and answers from the routes table. Everything
 * runs in the event loop of the server's thread, so a test has to keep that loop turning while it
 * waits.
 */
#include "LocalHttpsServer.h"

#include <QFile>
#include <QProcess>
#include <QSslSocket>

namespace vazu::test {

bool LocalHttpsServer::start()
{
    const QString keyPath = dir_.filePath("key.pem");
    const QString certPath = dir_.filePath("cert.pem");
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // The address is given as an IP subject alternative name because clients check a numeric host
    // against that entry.
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", keyPath, "-out", certPath, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1"});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        error = "openssl req failed: " + QString::fromUtf8(openssl.readAll()) + openssl.errorString();
        return false;
    }
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        error = "cannot read the certificate";
        return false;
    }
    certificate_ = QSslCertificate(&certFile, QSsl::Pem);
    // The algorithm is not detected from the file: QSsl::Ec has to stay in step with the key type
    // asked of openssl above.
    key_ = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
    if (certificate_.isNull() || key_.isNull()) {
        error = "cannot load the certificate";
        return false;
    }
    // Port 0 lets the system pick a free port, so test processes running side by side do not
    // collide.
    if (!listen(QHostAddress::LocalHost, 0)) {
        error = errorString();
        return false;
    }
    return true;
}

QString LocalHttpsServer::url(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

void LocalHttpsServer::incomingConnection(qintptr descriptor)
{
    // Counted before the TLS handshake, so a client that never gets through it still shows up.
    ++connections;
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(certificate_);
    socket->setPrivateKey(key_);
    auto *buffer = new QByteArray;
    // The buffer is a plain pointer shared by the lambdas; tying it to the socket's destruction
    // keeps it alive as long as they can run.
    connect(socket, &QObject::destroyed, socket, [buffer] { delete buffer; });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        // A header may arrive in several reads, so nothing is answered before its closing blank
        // line.
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // "GET /appcast.xml HTTP/1.1" splits into three parts and value(1) is the path; a line
        // without a second part gives an empty path instead of failing.
        const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
        const QByteArray path = requestLine.value(1);
        buffer->clear();
        requests[path] += 1;
        Response response{"not found", 404, false};
        if (routes.contains(path))
            response = routes.value(path);
        if (response.hang)
            return;
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(response.status) + (response.status == 200 ? " OK" : " Error")
            + "\r\nContent-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
        socket->write(head + response.body);
        // Data still waiting to be written is sent before the connection closes.
        socket->disconnectFromHost();
    });
    socket->startServerEncryption();
}

} // namespace vazu::test

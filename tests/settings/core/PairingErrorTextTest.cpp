#include "CoreTestSupport.h"

#include "settings/core/PairingErrorText.h"

#include "platform/Localization.h"
#include "velmorane/ConnectionError.h"
#include "velmorane/Error.h"
#include "velmorane/HTTPPairingClient.h"

#include <QNetworkReply>

namespace vazu::settings::core {
namespace {

using velmorane::ConnectionError;
using velmorane::Error;

Error httpStatus(int status, std::optional<qint64> retryAfter = std::nullopt)
{
    Error error(QString::fromLatin1(velmorane::HTTPPairingClient::errorDomain), status,
                QStringLiteral("HTTP %1").arg(status));
    error.setRetryAfterSeconds(retryAfter);
    return ConnectionError::sendFailed(error);
}

Error network(QNetworkReply::NetworkError code, const char *text)
{
    return ConnectionError::sendFailed(Error(QStringLiteral("Velmorane.Network"), code, QString::fromLatin1(text)));
}

// The errors the pairing client meets, as the sheet words them: the three
// that read as program failures get people's words, the rest keep their text.
TEST(PairingErrorTextTest, TheSheetSaysWhatHappened)
{
    const QString noAnswer = platform::localizedFormat("settings.remote.error.noAnswer", 10);
    const QString wrongCode = remote::RemotePairingClient::wrongCodeText();
    struct Case {
        const char *name;
        Error error;
        QString shown;
    } const cases[] = {
        {"time limit", network(QNetworkReply::OperationCanceledError, "Operation canceled"), noAnswer},
        {"transport timeout", ConnectionError::timeout(), noAnswer},
        {"wrong code", httpStatus(401), wrongCode},
        {"locked, host says", httpStatus(429, 42), platform::localizedFormat("settings.remote.error.tooManyTries", 42)},
        {"locked, host silent", httpStatus(429), platform::localizedFormat("settings.remote.error.tooManyTries", 60)},
        {"locked, zero", httpStatus(429, 0), platform::localizedFormat("settings.remote.error.tooManyTries", 1)},
        {"no session", httpStatus(400), "Send failed: HTTP 400"},
        {"refused", network(QNetworkReply::ConnectionRefusedError, "Connection refused"),
         "Send failed: Connection refused"},
        {"too large", network(QNetworkReply::UnknownContentError, "The reply is larger than 1048576 bytes"),
         "Send failed: The reply is larger than 1048576 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = remote::RemotePairingClient::classify(c.error);
        EXPECT_EQ(pairingErrorText(failure, c.error.localizedDescription(), 10), c.shown);
    }
    EXPECT_NE(noAnswer, "settings.remote.error.noAnswer");
    EXPECT_TRUE(noAnswer.contains("10"));
}

} // namespace
} // namespace vazu::settings::core

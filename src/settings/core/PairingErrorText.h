#pragma once

// The pairing sheet's words for a request that failed: what happened, as a
// person would say it, instead of the transport's own text. The error's own
// description goes to the log; it is shown as it stands only when there are
// no better words for it.
//
//     pairingErrorText({Kind::wrongCode, {}}, "Send failed: HTTP 401", 10)
//         // RemotePairingClient::wrongCodeText()

#include "remote/RemotePairingClient.h"

#include <QString>

namespace vazu::settings::core {

// `timeoutSeconds`: how long the request waited for an answer. A lock
// without a stated wait is the pairing code's own (60 s).
QString pairingErrorText(const remote::RemotePairingClient::Failure &failure, const QString &description,
                         int timeoutSeconds);

} // namespace vazu::settings::core

#pragma once

// RemoteExecPayload: the payload of the "exec-v2" request, one JSON object
// {"id": text, "cmd": text, "kind": text, "timeout": number}; every key is
// required when read, others are ignored.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vazu::remote {

inline constexpr char execV2Type[] = "exec-v2";

struct RemoteExecPayload {
    QString id;
    QString cmd;
    QString kind;
    double timeout = 0;

    QByteArray toJson() const;
    static std::optional<RemoteExecPayload> fromJson(QByteArrayView json);
};

} // namespace vazu::remote

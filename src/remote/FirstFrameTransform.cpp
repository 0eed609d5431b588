#include "remote/FirstFrameTransform.h"

namespace vazu::remote {

velmorane::Result<QByteArray> FirstFrameTransform::decode(const QByteArray &data) const
{
    if (!framesStarted_.load()) {
        if (data.startsWith('{')) {
            dropped_ = true;
            // An error drops this one message silently.
            return velmorane::Error(QStringLiteral("Vazu.Remote"), 1,
                                    QStringLiteral("plain text before the first frame"));
        }
        framesStarted_ = true;
    }
    return data;
}

} // namespace vazu::remote

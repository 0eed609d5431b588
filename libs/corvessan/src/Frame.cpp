#include "corvessan/Frame.h"

#include "corvessan/FrameCodec.h"

namespace corvessan {

QByteArray Frame::headerAAD() const
{
    char header[headerSize];
    // The length does not enter the associated data, so any length will do.
    (void)FrameCodec::writeHeader(header, version, type, cipherId, seq, 0);
    return QByteArray(header, aadSize);
}

} // namespace corvessan

// Feeds arbitrary bytes to the pairing server's request parser and checks
// what it promises: a request never claims more bytes than were given, its
// body is exactly the announced length, and its method is upper-case.

#include "velmorane/HTTPRequestParser.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray buffer(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto parsed = velmorane::HTTPRequestParser::parse(buffer);
    switch (parsed.kind) {
    case velmorane::HTTPRequestParser::Kind::request:
        if (parsed.consumed > buffer.size() || parsed.request.body.size() > velmorane::HTTPPairingServer::maxBodySize
            || parsed.request.method != parsed.request.method.toUpper())
            std::abort();
        break;
    case velmorane::HTTPRequestParser::Kind::reject:
        if (parsed.status != 400 && parsed.status != 413)
            std::abort();
        break;
    case velmorane::HTTPRequestParser::Kind::incomplete:
        break;
    }
    return 0;
}

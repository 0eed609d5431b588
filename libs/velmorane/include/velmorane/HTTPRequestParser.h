#pragma once

// HTTPRequestParser: the pairing server's lenient reading of one buffered
// HTTP/1.1 request.
//
//   - The header block ends at the first CR LF CR LF (none yet: incomplete)
//     and must be UTF-8 (else 400).
//   - The request line is split at single spaces into at most three pieces,
//     empty pieces dropped; fewer than two pieces: 400. The method is the
//     first piece upper-cased, the path the second as sent; the version is
//     ignored.
//   - Header lines without ":" are skipped; names are trimmed of tabs and
//     Unicode space separators and lower-cased, values trimmed the same way;
//     a repeated name keeps the last line's value. Folded lines are not
//     joined.
//   - Content-Length (absent: 0) is a decimal integer with an optional sign:
//     anything else, overflow or a negative value give 400, above
//     HTTPPairingServer::maxBodySize 413 (decided before the body arrives).
//     No other framing is understood: a chunked body reads as empty.
//
//     auto parsed = velmorane::HTTPRequestParser::parse(buffer);
//     if (parsed.kind == HTTPRequestParser::Kind::request) use(parsed.request, parsed.consumed);

#include "velmorane/HTTPPairingServer.h"

namespace velmorane {

class HTTPRequestParser {
public:
    enum class Kind { reject, request, incomplete };

    struct Outcome {
        Kind kind = Kind::incomplete;
        qint64 status = 0;                  // reject: the status to answer with
        HTTPPairingServer::Request request; // request: the parsed request
        qint64 consumed = 0;                // request: header block, blank line and body
    };

    static Outcome parse(const QByteArray &buffer);
};

} // namespace velmorane

/*
 * Feeds raw buffers to HTTPRequestParser::parse() and checks its three results: a complete
 * request, a rejection with a status, or incomplete, meaning that more bytes are needed. One table
 * of cases serves two tests: the first compares each result with its row, the last cuts the
 * complete requests short and expects the parser to wait. The test between them checks how many
 * bytes a request uses up when another follows it in the buffer.
 */
#include "velmorane/HTTPRequestParser.h"

#include <gtest/gtest.h>

#include <random>

using namespace velmorane;
using Kind = HTTPRequestParser::Kind;

namespace {

// Rows are filled by position, so a new field belongs at the end. Only the fields that go with the
// kind are compared: status for a rejection, the ones after it for a request, none for incomplete.
// A request row writes 0 as its status just to reach the method.
struct Case {
    const char *name;
    QByteArray buffer;
    Kind kind;
    qint64 status = 0;   // reject
    QString method = {}; // request
    QString path = {};
    QMap<QString, QString> headers = {};
    QByteArray body = {};
};

std::vector<Case> cases()
{
    // Some rows turn on exact bytes. \xc2\xa0 is a no-break space in UTF-8 and is trimmed like
    // other blanks, while \xff can occur in no UTF-8 text. 9223372036854775808 is one more than a
    // qint64 holds, and fails as malformed (400), not as too large (413). 1048576 is the largest
    // length taken, so with no body yet the result is incomplete; one more is refused from the
    // headers alone.
    return {
        {"plain GET",
         "GET /pair/hello HTTP/1.1\r\nHost: h\r\n\r\n",
         Kind::request,
         0,
         "GET",
         "/pair/hello",
         {{"host", "h"}}},
        {"lower-case method, no version", "get /x\r\n\r\n", Kind::request, 0, "GET", "/x"},
        {"query kept in the path", "GET /p?a=1&b=2 HTTP/1.1\r\n\r\n", Kind::request, 0, "GET", "/p?a=1&b=2"},
        {"runs of spaces in the request line", "POST   /x    HTTP/1.1\r\n\r\n", Kind::request, 0, "POST", "/x"},
        {"method alone", "GET\r\n\r\n", Kind::reject, 400},
        {"method and trailing space", "GET \r\n\r\n", Kind::reject, 400},
        {"empty request line", "\r\n\r\n", Kind::reject, 400},
        {"header names lower-cased, values trimmed",
         "GET / HTTP/1.1\r\n  X-Name \t:\t value \xc2\xa0\r\n\r\n",
         Kind::request,
         0,
         "GET",
         "/",
         {{"x-name", "value"}}},
        {"line without a colon skipped",
         "GET / HTTP/1.1\r\nnonsense\r\nA: 1\r\n\r\n",
         Kind::request,
         0,
         "GET",
         "/",
         {{"a", "1"}}},
        {"duplicate names: the later wins",
         "GET / HTTP/1.1\r\nX-A: first\r\nx-a: second\r\n\r\n",
         Kind::request,
         0,
         "GET",
         "/",
         {{"x-a", "second"}}},
        {"folded line is its own line",
         "GET / HTTP/1.1\r\nA: one\r\n two: more\r\n\r\n",
         Kind::request,
         0,
         "GET",
         "/",
         {{"a", "one"}, {"two", "more"}}},
        {"colon in the value",
         "GET / HTTP/1.1\r\nHost: h:52732\r\n\r\n",
         Kind::request,
         0,
         "GET",
         "/",
         {{"host", "h:52732"}}},
        {"body of the announced length",
         "POST /pair/verify HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
         Kind::request,
         0,
         "POST",
         "/pair/verify",
         {{"content-length", "5"}},
         "hello"},
        {"plus sign in Content-Length",
         "POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\nhello",
         Kind::request,
         0,
         "POST",
         "/",
         {{"content-length", "+5"}},
         "hello"},
        {"minus zero Content-Length",
         "POST / HTTP/1.1\r\nContent-Length: -0\r\n\r\n",
         Kind::request,
         0,
         "POST",
         "/",
         {{"content-length", "-0"}}},
        {"body still arriving", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhel", Kind::incomplete},
        {"no blank line yet", "GET / HTTP/1.1\r\nHost: h\r\n", Kind::incomplete},
        {"letters in Content-Length", "POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", Kind::reject, 400},
        {"empty Content-Length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", Kind::reject, 400},
        {"sign alone", "POST / HTTP/1.1\r\nContent-Length: +\r\n\r\n", Kind::reject, 400},
        {"digits then junk", "POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\n", Kind::reject, 400},
        {"negative Content-Length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Kind::reject, 400},
        {"overflowing Content-Length", "POST / HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n", Kind::reject,
         400},
        {"largest body accepted up front", "POST / HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n", Kind::incomplete},
        {"body above the limit, before it arrives", "POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", Kind::reject,
         413},
        {"chunked without a length reads as empty",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         Kind::request,
         0,
         "POST",
         "/",
         {{"transfer-encoding", "chunked"}}},
        {"header block not UTF-8", "GET /\xff HTTP/1.1\r\n\r\n", Kind::reject, 400},
    };
}

} // namespace

TEST(HTTPRequestParserTest, ReadsTheEdgeCasesLeniently)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const auto parsed = HTTPRequestParser::parse(c.buffer);
        // Ends the whole loop on a mismatch, as comparing the fields of another kind would only
        // add misleading failures.
        ASSERT_EQ(parsed.kind, c.kind);
        if (c.kind == Kind::reject) {
            EXPECT_EQ(parsed.status, c.status);
        }
        // An incomplete result has nothing more to compare, and a rejection has been checked
        // above.
        if (c.kind != Kind::request)
            continue;
        EXPECT_EQ(parsed.request.method, c.method);
        EXPECT_EQ(parsed.request.path, c.path);
        EXPECT_EQ(parsed.request.headers, c.headers);
        EXPECT_EQ(parsed.request.body, c.body);
    }
}

TEST(HTTPRequestParserTest, ConsumedCoversOnlyTheFirstRequest)
{
    const QByteArray first = "POST /a HTTP/1.1\r\nContent-Length: 2\r\n\r\nok";
    const auto parsed = HTTPRequestParser::parse(first + "GET /b HTTP/1.1\r\n\r\n");
    ASSERT_EQ(parsed.kind, Kind::request);
    EXPECT_EQ(parsed.request.path, "/a");
    // 18 + 19 + 2 bytes up to the blank line and 2 of body make 41, the offset at which the second
    // request begins.
    EXPECT_EQ(parsed.consumed, first.size());
}

TEST(HTTPRequestParserTest, EveryPrefixOfARequestIsIncomplete)
{
    // Whatever point a request is cut at, the parser waits for the rest
    // rather than answering early or wrongly.
    std::mt19937 random(7);
    for (const Case &c : cases()) {
        if (c.kind != Kind::request)
            continue;
        SCOPED_TRACE(c.name);
        // Not the buffer's size: the chunked row has bytes left over after its request, and a cut
        // among those would still hold the complete request.
        const qsizetype whole = HTTPRequestParser::parse(c.buffer).consumed;
        for (int i = 0; i < 20; ++i) {
            // From 0, the empty buffer, to whole - 1, which lacks just the last byte; whole itself
            // would parse as a request.
            const qsizetype cut = std::uniform_int_distribution<qsizetype>(0, whole - 1)(random);
            EXPECT_EQ(HTTPRequestParser::parse(c.buffer.left(cut)).kind, Kind::incomplete) << cut;
        }
    }
}

#include "execution/OutputBuffer.h"

#include <gtest/gtest.h>

using namespace vazu;

TEST(OutputBuffer, CapDropsWholeChunksAndAddsTheNoticeOnce)
{
    const QByteArray notice = OutputBuffer::truncationNotice();
    ASSERT_EQ(notice.size(), 34);

    OutputBuffer buffer(100);
    buffer.append(QByteArray(90, 'a'));
    buffer.append(QByteArray(20, 'b')); // would pass 100: dropped, notice
    EXPECT_EQ(buffer.bytes(), QByteArray(90, 'a') + notice);
    buffer.append(QByteArray(50, 'c')); // still over: notice already in the last 100 bytes
    EXPECT_EQ(buffer.size(), 90 + 34);

    OutputBuffer later(200);
    later.append(QByteArray(150, 'a'));
    later.append(QByteArray(60, 'x')); // notice at 150..184
    later.append(QByteArray(10, 'y')); // fits: behind the notice
    EXPECT_EQ(later.bytes(), QByteArray(150, 'a') + notice + QByteArray(10, 'y'));
}

TEST(OutputBuffer, SecondNoticeOnlyOnceMoreThan66BytesFollowTheFirst)
{
    const QByteArray notice = OutputBuffer::truncationNotice();
    for (int follow : {66, 67}) {
        OutputBuffer buffer(1000);
        buffer.append(QByteArray(800, 'a'));
        buffer.append(QByteArray(300, 'x')); // first notice
        buffer.append(QByteArray(follow, 'f'));
        buffer.append(QByteArray(300, 'x'));
        const int notices = buffer.bytes().count(notice);
        EXPECT_EQ(notices, follow > 66 ? 2 : 1) << follow;
    }
}

TEST(OutputBuffer, CutInsideACharacterStaysValidUtf8)
{
    OutputBuffer buffer(10);
    buffer.append(QByteArray("ab\xC3", 3)); // "é" cut in two by the pipe
    buffer.append(QByteArray("\xA9xxxxxxxxxxxx", 13));
    EXPECT_EQ(buffer.bytes(), QByteArray("ab") + OutputBuffer::truncationNotice());
    EXPECT_EQ(decodeUtf8Lossy(buffer.bytes()), QStringLiteral("ab\n[⚠️ 输出过长，已截断]"));
}

// Whatever byte of a character the chunks are cut at, and whichever side of
// the cut the cap drops, the kept bytes are whole characters.
TEST(OutputBuffer, CutAtEveryByteOfACharacterAroundADropStaysValidUtf8)
{
    const QByteArray notice = OutputBuffer::truncationNotice();
    const QByteArray characters[] = {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
    enum Dropped { Before, After, AfterWithNoticeIn };
    for (const QByteArray &character : characters) {
        for (qsizetype cut = 1; cut < character.size(); ++cut) {
            const QByteArray head = character.left(cut);
            const QByteArray rest = character.mid(cut);
            for (Dropped dropped : {Before, After, AfterWithNoticeIn}) {
                SCOPED_TRACE(character.toHex().toStdString() + " cut after " + std::to_string(cut) + " dropped "
                             + std::to_string(dropped));
                OutputBuffer buffer(100);
                QByteArray expected;
                if (dropped == Before) {
                    // The chunk that ends with the first bytes goes; the rest
                    // opens the next chunk, which fits.
                    buffer.append(QByteArray(50, 'a'));
                    buffer.append(QByteArray(50, 'b') + head);
                    buffer.append(rest + "tail");
                    expected = QByteArray(50, 'a') + notice + "tail";
                } else {
                    // The first bytes are kept; the chunk with the rest goes.
                    QByteArray start(20, 'a');
                    if (dropped == AfterWithNoticeIn) {
                        buffer.append(QByteArray(10, 'a'));
                        buffer.append(QByteArray(95, 'x')); // the notice, which stays the last one
                        start = QByteArray(10, 'a') + notice;
                        buffer.append("c");
                        start += "c";
                    } else {
                        buffer.append(start);
                    }
                    buffer.append(head);
                    buffer.append(rest + QByteArray(100, 'z'));
                    buffer.append("tail");
                    expected = start + (dropped == After ? notice : QByteArray()) + "tail";
                }
                EXPECT_EQ(buffer.bytes(), expected);
                EXPECT_TRUE(QString::fromUtf8(buffer.bytes()).toUtf8() == buffer.bytes()) << "not valid UTF-8";
            }
        }
    }

    // A valid stream after a drop keeps every byte of its characters.
    OutputBuffer buffer(100);
    buffer.append(QByteArray(50, 'a'));
    buffer.append(QByteArray(60, 'b'));
    buffer.append("\xC3\xA9\xE4\xB8\xAD");
    EXPECT_EQ(buffer.bytes(), QByteArray(50, 'a') + notice + "\xC3\xA9\xE4\xB8\xAD");
}

TEST(OutputBuffer, WholeCharacterPrefix)
{
    const std::pair<QByteArray, qsizetype> cases[] = {
        {"", 0},         {"abc", 3},           {"a\xC3", 1},        {"a\xC3\xA9", 3},
        {"\xE4\xB8", 0}, {"x\xE4\xB8\xAD", 4}, {"\xF0\x9F\x98", 0}, {"\xF0\x9F\x98\x80", 4},
        {"\x80\x80", 2}, // stray continuation bytes are not ours to fix
    };
    for (const auto &[bytes, expected] : cases)
        EXPECT_EQ(wholeUtf8Prefix(bytes), expected) << bytes.toHex().constData();
}

TEST(OutputBuffer, TextHelpers)
{
    EXPECT_EQ(decodeUtf8Lossy("h\xC3\xA9"), QStringLiteral("hé"));
    // Each byte that is not UTF-8 costs one U+FFFD, never the whole text.
    EXPECT_EQ(decodeUtf8Lossy("bad\xFF"), QStringLiteral("bad\uFFFD"));
    EXPECT_EQ(decodeUtf8Lossy("a\xFF\xFE"
                              "b\xC3"),
              QStringLiteral("a\uFFFD\uFFFDb\uFFFD"));
    EXPECT_EQ(decodeUtf8Lossy("\xE4\xB8\xAD\xF0\x9F\x98\x80"), QStringLiteral("中😀"));
    EXPECT_EQ(trimLineBreaks("\r\n a \n\n"), " a ");
    EXPECT_EQ(trimTrailingLineFeeds("\na\n\n\n"), "\na");
}

namespace {

// Feeds `chunks` through append() into one buffer and through readSpace()
// and commit() into another; both must keep the same bytes.
std::pair<OutputBuffer, OutputBuffer> fedBothWays(const std::vector<QByteArray> &chunks, qsizetype cap)
{
    std::pair<OutputBuffer, OutputBuffer> buffers{OutputBuffer(cap, true), OutputBuffer(cap, true)};
    for (const QByteArray &chunk : chunks) {
        buffers.first.append(chunk);
        const std::span<char> space = buffers.second.readSpace();
        EXPECT_GE(qsizetype(space.size()), chunk.size());
        std::copy(chunk.begin(), chunk.end(), space.begin());
        buffers.second.commit(chunk.size());
    }
    return buffers;
}

} // namespace

// The text is decoded as chunks come in, and is always the text of the kept
// bytes: a character split across chunks or cut off by a drop stays whole,
// and each invalid byte is one U+FFFD as in decodeUtf8Lossy.
TEST(OutputBuffer, TextIsDecodedAsChunksArrive)
{
    const QString notice = QString::fromUtf8(OutputBuffer::truncationNotice());
    struct Case {
        const char *name;
        std::vector<QByteArray> chunks;
        qsizetype cap;
        QString text;
    };
    const Case cases[] = {
        {"ascii", {"abc", "def"}, 100, "abcdef"},
        {"two-byte split", {"a\xC3", "\xA9z"}, 100, "aéz"},
        {"four-byte split at each byte", {"\xF0", "\x9F", "\x98", "\x80!"}, 100, "😀!"},
        {"split character at the very end", {"ok\xE4\xB8"}, 100, "ok\uFFFD\uFFFD"},
        {"invalid bytes",
         {"a\xFF",
          "\xFE"
          "b",
          "\xC3"},
         100,
         "a\uFFFD\uFFFDb\uFFFD"},
        {"invalid byte after a split lead", {"\xE4", "x"}, 100, "\uFFFDx"},
        {"stray continuation bytes", {"\x80\x80", "a"}, 100, "\uFFFD\uFFFDa"},
        {"drop after a split lead",
         {QByteArray(8, 'a') + "\xE4\xB8", "\xAD" + QByteArray(50, 'z'), "tail"},
         50,
         QString(8, u'a') + notice + "tail"},
        {"drop before the rest of a character",
         {QByteArray(8, 'a'), QByteArray(60, 'b') + "\xE4",
          "\xB8\xAD"
          "end"},
         60,
         QString(8, u'a') + notice + "end"},
        {"several drops",
         {QByteArray(5, 'a'), QByteArray(80, 'x'), "b", QByteArray(80, 'x'), "c"},
         60,
         QString(5, u'a') + notice + "bc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto [appended, read] = fedBothWays(c.chunks, c.cap);
        EXPECT_EQ(read.bytes(), appended.bytes());
        EXPECT_EQ(appended.text(), c.text);
        EXPECT_EQ(appended.text(), decodeUtf8Lossy(appended.bytes()));
        EXPECT_EQ(read.takeText(), c.text);
        EXPECT_TRUE(read.bytes().isEmpty()); // taken
    }
}

// Random bytes (ASCII, characters of every length, invalid bytes) in random
// chunks under a random cap: the text always matches the bytes, and reading
// straight into the buffer keeps what appending keeps.
TEST(OutputBuffer, TextMatchesTheBytesForAnyChunking)
{
    const QByteArray pieces[] = {"a",    "\n",   "\xC3\xA9",     "\xE4\xB8\xAD",     "\xF0\x9F\x98\x80", "\xFF",
                                 "\x80", "\xC0", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x80\xAF"};
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    for (int round = 0; round < 300; ++round) {
        QByteArray stream;
        const int length = int(next(400));
        while (stream.size() < length)
            stream += pieces[next(std::size(pieces))];
        std::vector<QByteArray> chunks;
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype size = 1 + qsizetype(next(40));
            chunks.push_back(stream.mid(at, size));
            at += size;
        }
        const qsizetype cap = round % 3 == 0 ? 100000 : 60 + qsizetype(next(300));
        SCOPED_TRACE("round " + std::to_string(round));
        auto [appended, read] = fedBothWays(chunks, cap);
        ASSERT_EQ(read.bytes(), appended.bytes());
        ASSERT_EQ(appended.text(), decodeUtf8Lossy(appended.bytes()));
        ASSERT_EQ(read.takeText(), decodeUtf8Lossy(appended.bytes()));
        if (cap == 100000) {
            ASSERT_EQ(appended.bytes(), stream);
        }
    }
}

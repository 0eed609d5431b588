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
    EXPECT_EQ(decodeUtf8OrEmpty(buffer.bytes()), QStringLiteral("ab\n[⚠️ 输出过长，已截断]"));
}

TEST(OutputBuffer, WholeCharacterPrefix)
{
    const std::pair<QByteArray, qsizetype> cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\xC3", 1},
        {"a\xC3\xA9", 3},
        {"\xE4\xB8", 0},
        {"x\xE4\xB8\xAD", 4},
        {"\xF0\x9F\x98", 0},
        {"\xF0\x9F\x98\x80", 4},
        {"\x80\x80", 2}, // stray continuation bytes are not ours to fix
    };
    for (const auto &[bytes, expected] : cases)
        EXPECT_EQ(wholeUtf8Prefix(bytes), expected) << bytes.toHex().constData();
}

TEST(OutputBuffer, TextHelpers)
{
    EXPECT_EQ(decodeUtf8OrEmpty("h\xC3\xA9"), QStringLiteral("hé"));
    EXPECT_EQ(decodeUtf8OrEmpty("bad\xFF"), QString());
    EXPECT_EQ(trimLineBreaks("\r\n a \n\n"), " a ");
    EXPECT_EQ(trimTrailingLineFeeds("\na\n\n\n"), "\na");
}

#include "corvessan/HexText.h"

#include <gtest/gtest.h>

using namespace corvessan;

TEST(HexText, BytesToText)
{
    const QByteArray bytes("\x00\x0f\xab", 3);
    EXPECT_EQ(hexByteStrings(bytes), (QStringList{"00", "0f", "ab"}));
    EXPECT_EQ(hexByteStrings(bytes).join(QString()), hexString(bytes));
    EXPECT_EQ(hexString(bytes), "000fab");
    EXPECT_TRUE(hexByteStrings(QByteArray()).isEmpty());
    EXPECT_EQ(hexString(QByteArray(32, '\xff')).size(), 64);
}

TEST(HexText, TextToBytesSkipsWhatIsNotHex)
{
    struct Case {
        const char *text;
        QByteArray bytes;
    } cases[] = {
        {"000fab", QByteArray("\x00\x0f\xab", 3)},
        {"0FAB", QByteArray("\x0f\xab", 2)},
        {"abc", QByteArray("\xab", 1)}, // a last odd character is ignored
        {"", QByteArray()},
        {"0g41", QByteArray("\x41", 1)}, // a pair that is not hex gives nothing
        {"+1-2", QByteArray()},          // signs are not digits
        {" 1ff", QByteArray("\xff", 1)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dataFromHex(QString::fromLatin1(c.text)), c.bytes) << c.text;
}

/*
 * Checks how InteractiveCommand judges from text alone whether a command line needs a terminal,
 * and whether error output says that one was missing. The first table covers the whole decision,
 * the second test covers quote stripping and the reading of ssh arguments, and the third covers
 * messages from programs that have already failed.
 */
#include "window/core/InteractiveCommand.h"

#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace vazu;

TEST(InteractiveCommandTest, RefusesProgramsThatNeedATerminal)
{
    // A listed program counts only as the whole first word, so vimdiff and a full path pass, and
    // an unquoted pipe or redirection lets even vim through. The -i flag counts only unquoted and
    // with something after it: "git add -i ." is refused, "git add -i" is not.
    const std::vector<std::pair<QString, bool>> cases = {
        {"vim", true},
        {"vim notes.txt", true},
        {"python3 --version", true},
        {"bash build.sh", true},
        {"  top  ", true},
        {"vim notes.txt | cat", false},
        {"python3 run.py > out.txt", false},
        {"less < log.txt", false},
        {"vimdiff a b", false},
        {"VIM notes.txt", false},
        {"/usr/bin/vim notes.txt", false},
        {"echo vim", false},
        {"echo 'vim'", false},
        {"ssh host", true},
        {"ssh -p 2222 host", true},
        {"ssh -t host", true},
        {"ssh host uptime", false},
        {"ssh -p 2222 host uptime", false},
        {"ssh host uptime | grep load", false},
        {"SSH host", true},
        {"sftp host", true},
        {"scp a", true},
        {"scp a host:", false},
        {"git add -i .", true},
        {"git add -i", false},
        {"grep -i foo bar", true},
        {"echo '-i' x", false},
        {"echo x --interactive y", true},
        {"vim 'a|b'", true},     // a quoted pipe is no pipe
        {"vim \"x > y\"", true}, // nor a quoted redirection
        {"| vim", false},        // the first piece is vim, but it is piped
        {"ls -la", false},
        {"", false},
    };
    for (const auto &[command, refused] : cases)
        EXPECT_EQ(InteractiveCommand::isInteractiveCommand(command), refused) << command.toStdString();
}

TEST(InteractiveCommandTest, QuotedPartsAndRemoteLogins)
{
    // Quotes vanish with their content but the blanks around them stay, hence the two spaces in
    // "echo  c". An unclosed quote swallows the rest, and an escaped quote inside double quotes
    // does not close them.
    const std::vector<std::pair<QString, QString>> strip = {
        {"echo 'a|b' c", "echo  c"}, {"echo \"it's\" x", "echo  x"}, {"a\\|b", "ab"}, {"'open", ""},
        {"\"a\\\"b\" c", " c"},
    };
    for (const auto &[in, out] : strip)
        EXPECT_EQ(InteractiveCommand::stripQuotedParts(in), out) << in.toStdString();

    // The value of -i is skipped, so "host" is the destination and no command follows.
    EXPECT_EQ(InteractiveCommand::remoteLoginHasCommand("ssh -i key host"), std::optional<bool>(false));
    EXPECT_EQ(InteractiveCommand::remoteLoginHasCommand("ssh -p2222 host ls"), std::optional<bool>(true));
    EXPECT_EQ(InteractiveCommand::remoteLoginHasCommand("ssh -vp 2222 host"), std::optional<bool>(true));
    EXPECT_EQ(InteractiveCommand::remoteLoginHasCommand("ssh -o"), std::optional<bool>(false));
    // An empty optional means the line is no remote login at all, which differs from a login
    // without a command.
    EXPECT_EQ(InteractiveCommand::remoteLoginHasCommand("ls"), std::nullopt);
    EXPECT_EQ(InteractiveCommand::remoteLoginHasCommand("   "), std::nullopt);
}

TEST(InteractiveCommandTest, RecognisesTerminalFailures)
{
    // Case and colour escapes do not matter, but a mere mention of tty is not enough.
    const std::vector<std::pair<QString, bool>> cases = {
        {"sudo: a terminal is required to read the password", true},
        {"\x1b[31mSUDO: A TERMINAL IS REQUIRED\x1b[0m", true},
        {"Vim: Warning: Output is not a terminal", true},
        {"stty: 'standard input': Inappropriate ioctl for device", true},
        {"top: failed tty get", false},
        {"ls: x: No such file or directory", false},
    };
    for (const auto &[text, interactive] : cases)
        EXPECT_EQ(InteractiveCommand::isInteractiveError(text), interactive) << text.toStdString();
}

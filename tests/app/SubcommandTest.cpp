/*
 * Feeds word lists to parseSubcommand and checks the variant it returns: a Subcommand when the
 * words make sense, otherwise a string with the error. Each test walks a table, builds the full
 * argument list from fixed leading words and the row's tail, and puts the words in the trace. In
 * both tables an empty expected query or command marks a row that must fail.
 */
#include "app/client/Subcommand.h"

#include <gtest/gtest.h>

using namespace vazu;

namespace {

// The words as a trace line.
std::string spelled(const Arguments &args)
{
    std::string shown;
    for (const auto &word : args)
        shown += word + ' ';
    return shown;
}

} // namespace

// Both history searches read QUERY and --limit the same way; only the
// words before them and the name in the errors differ.
TEST(SubcommandTest, HistorySearchesReadOneQueryAndALimitInAnyOrder)
{
    struct Road {
        Arguments head;
        const char *name;
        Subcommand::Kind kind;
    };
    const Road roads[] = {
        {{"history", "search"}, "history search", Subcommand::Kind::search},
        {{"remote", "history", "h#1"}, "remote history", Subcommand::Kind::remoteHistory},
    };
    struct Case {
        Arguments tail;
        std::string query; // empty: the error below
        int limit;
        std::string error; // after the name when it starts with a space or ":"
    };
    // Without --limit the limit is 10, a plus sign is accepted, and of two limits the last one
    // counts. 99999999999 does not fit a 32-bit int and must be refused, not wrapped to another
    // number.
    const Case cases[] = {
        {{"gst"}, "gst", 10, ""},
        {{"gst", "--limit", "3"}, "gst", 3, ""},
        {{"--limit", "+7", "gst"}, "gst", 7, ""},
        {{"gst", "--limit", "3", "--limit", "4"}, "gst", 4, ""},
        {{}, "", 0, ": a QUERY is needed"},
        {{"--limit", "3"}, "", 0, ": a QUERY is needed"},
        {{"gst", "log"}, "", 0, " takes one QUERY"},
        {{"gst", "--limit"}, "", 0, "--limit needs a number"},
        {{"gst", "--limit", "many"}, "", 0, "--limit needs a number"},
        {{"gst", "--limit", "99999999999"}, "", 0, "--limit needs a number"},
    };
    for (const Road &road : roads) {
        for (const Case &c : cases) {
            Arguments args = road.head;
            args.insert(args.end(), c.tail.begin(), c.tail.end());
            SCOPED_TRACE(spelled(args));
            const auto parsed = parseSubcommand(args);
            // An error row ends here, so the limit of 0 it carries is never compared.
            if (c.query.empty()) {
                ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
                // Errors about --limit stand alone, the others follow the road's name: "remote
                // history" and " takes one QUERY" make "remote history takes one QUERY".
                const std::string expected = c.error.starts_with("--") ? c.error : road.name + c.error;
                EXPECT_EQ(std::get<std::string>(parsed), expected);
                continue;
            }
            ASSERT_TRUE(std::holds_alternative<Subcommand>(parsed));
            const auto &request = std::get<Subcommand>(parsed);
            EXPECT_EQ(request.kind, road.kind);
            EXPECT_EQ(request.query, c.query);
            EXPECT_EQ(request.limit, c.limit);
            // Only this road has a host among its leading words.
            if (road.kind == Subcommand::Kind::remoteHistory) {
                EXPECT_EQ(request.host, "h#1");
            }
        }
    }
}

// `remote run` takes --throw anywhere until a "--", which is dropped.
TEST(SubcommandTest, RemoteRunTakesThrowAnywhereBeforeADoubleDash)
{
    struct Case {
        Arguments tail; // after "remote run"
        std::string host;
        std::string command; // empty: the error below
        bool throwOnFailure;
        std::string error;
    };
    // Only the first double dash is dropped: in the row with two, the second stays and the command
    // is "grep -- x". Behind it --throw is an ordinary word, so "grep --throw f" leaves
    // throwOnFailure false. Of the words that remain, the first is the host, even when it follows
    // the double dash, and the rest are joined with single spaces.
    const Case cases[] = {
        {{"h#1", "ls", "-l"}, "h#1", "ls -l", false, ""},
        {{"--throw", "h#1", "ls"}, "h#1", "ls", true, ""},
        {{"h#1", "--throw", "ls"}, "h#1", "ls", true, ""},
        {{"h#1", "ls", "--throw"}, "h#1", "ls", true, ""},
        {{"h#1", "--", "grep", "--throw", "f"}, "h#1", "grep --throw f", false, ""},
        {{"--throw", "--", "h#1", "grep", "--", "x"}, "h#1", "grep -- x", true, ""},
        {{"--throw"}, "", "", false, "remote run: a HOST is needed"},
        {{"--throw", "h#1"}, "", "", false, "remote run: a COMMAND is needed"},
        {{"h#1", "--"}, "", "", false, "remote run: a COMMAND is needed"},
    };
    for (const Case &c : cases) {
        Arguments args{"remote", "run"};
        args.insert(args.end(), c.tail.begin(), c.tail.end());
        SCOPED_TRACE(spelled(args));
        const auto parsed = parseSubcommand(args);
        // For an error row only the message counts; its host and flag are not compared.
        if (c.command.empty()) {
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
            EXPECT_EQ(std::get<std::string>(parsed), c.error);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Subcommand>(parsed));
        const auto &request = std::get<Subcommand>(parsed);
        EXPECT_EQ(request.kind, Subcommand::Kind::remoteRun);
        EXPECT_EQ(request.host, c.host);
        EXPECT_EQ(request.command, c.command);
        EXPECT_EQ(request.throwOnFailure, c.throwOnFailure);
    }
}

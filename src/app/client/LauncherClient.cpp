/*
 * Carries command line actions to the launcher over the session bus with blocking libdbus calls. A
 * subcommand is parsed, turned into a method call, sent on a private connection, and its reply
 * becomes output lines or an error. An empty outcome means that no launcher took the action, and
 * control returns to the caller; otherwise the process ends here with an exit status. The toggle
 * command shares the connection and call helpers but returns its status.
 */
#include "app/client/LauncherClient.h"

#include "app/client/BusNames.h"

#include <dbus/dbus.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vazu {

namespace {

constexpr int Success = 0;
constexpr int Failure = 1;
constexpr int UsageError = 2;

// libdbus wants a private connection closed before its last reference is dropped; the unref alone
// is not enough.
struct ConnectionCloser {
    void operator()(DBusConnection *connection) const
    {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
struct MessageUnref {
    void operator()(DBusMessage *message) const { dbus_message_unref(message); }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A private connection to the session bus, or null.
Connection connectToSessionBus(std::string *error)
{
    DBusError failure;
    dbus_error_init(&failure);
    DBusConnection *connection = dbus_bus_get_private(DBUS_BUS_SESSION, &failure);
    if (!connection) {
        if (error)
            *error = failure.message ? failure.message : "no session bus";
        // The text was copied above, since this frees it.
        dbus_error_free(&failure);
        return nullptr;
    }
    // libdbus by default ends the process when a bus connection is lost; with this off, the loss
    // comes back as a failed call.
    dbus_connection_set_exit_on_disconnect(connection, false);
    return Connection(connection);
}

// Either message is set, or it is null and errorName says why.
struct Reply {
    Message message;
    std::string errorName;
    std::string errorMessage;
};

// Sends the call and waits for its answer (`timeoutMs` -1: no limit).
// `startLauncher`: the bus may start an installed launcher for it.
Reply call(DBusConnection *connection, DBusMessage *message, int timeoutMs, bool startLauncher = false)
{
    dbus_message_set_auto_start(message, startLauncher);
    DBusError failure;
    dbus_error_init(&failure);
    Reply reply;
    // An error reply from the other side also comes back as null with `failure` filled, just like
    // an error of the bus itself; noOwner() tells the two apart by name.
    reply.message.reset(dbus_connection_send_with_reply_and_block(
        connection, message, timeoutMs < 0 ? DBUS_TIMEOUT_INFINITE : timeoutMs, &failure));
    if (!reply.message) {
        reply.errorName = failure.name ? failure.name : DBUS_ERROR_FAILED;
        reply.errorMessage = failure.message ? failure.message : "";
        dbus_error_free(&failure);
    }
    return reply;
}

// No launcher answered: none runs, and the bus had none to start or the one
// it started did not come up (no display, say).
bool noOwner(const Reply &reply)
{
    // rfind() with position 0 can match only at the start, so this tests for a prefix: any error
    // name in the Spawn group counts, whatever follows the last dot.
    return reply.errorName == DBUS_ERROR_SERVICE_UNKNOWN || reply.errorName == DBUS_ERROR_NAME_HAS_NO_OWNER
           || reply.errorName.rfind("org.freedesktop.DBus.Error.Spawn.", 0) == 0;
}

bool appendString(DBusMessageIter *arguments, const std::string &text)
{
    // For a string libdbus takes the address of the char pointer, not the pointer itself, and
    // copies the text into the message.
    const char *bytes = text.c_str();
    return dbus_message_iter_append_basic(arguments, DBUS_TYPE_STRING, &bytes);
}

bool appendBool(DBusMessageIter *arguments, bool value)
{
    // A D-Bus boolean is 32 bits wide. Passing the address of a one-byte bool would make libdbus
    // read past it.
    const dbus_bool_t flag = value;
    return dbus_message_iter_append_basic(arguments, DBUS_TYPE_BOOLEAN, &flag);
}

bool appendInt(DBusMessageIter *arguments, int value)
{
    const dbus_int32_t number = value;
    return dbus_message_iter_append_basic(arguments, DBUS_TYPE_INT32, &number);
}

// The length test catches an embedded zero byte: a text of 5 bytes with a zero at the third has a
// C length of 2 and is refused instead of being sent cut short.
bool validUtf8(const std::string &text)
{
    return dbus_validate_utf8(text.c_str(), nullptr) && std::strlen(text.c_str()) == text.size();
}

// The call for `subcommand`, or null when its texts cannot go on the bus.
Message makeCall(const Subcommand &subcommand, const char *service)
{
    const char *method = nullptr;
    switch (subcommand.kind) {
    case Subcommand::Kind::run:
        method = "RunCommand";
        break;
    case Subcommand::Kind::search:
        method = "SearchHistory";
        break;
    case Subcommand::Kind::addAlias:
        method = "AddAlias";
        break;
    case Subcommand::Kind::clear:
        method = "ClearHistory";
        break;
    case Subcommand::Kind::remoteRun:
        method = "RunRemoteCommand";
        break;
    case Subcommand::Kind::remoteHistory:
        method = "SearchRemoteHistory";
        break;
    case Subcommand::Kind::remoteHosts:
        method = "RemoteHosts";
        break;
    // Help is answered locally and has no bus method.
    case Subcommand::Kind::help:
        return nullptr;
    }
    // A text that fails here gives null before a message is built, and performThroughLauncher()
    // then reports no outcome.
    for (const std::string *text : {&subcommand.command, &subcommand.query, &subcommand.name, &subcommand.expansion}) {
        if (!validUtf8(*text))
            return nullptr;
    }
    Message message(dbus_message_new_method_call(service, bus::ActionsPath, bus::ActionsInterface, method));
    if (!message)
        return nullptr;
    DBusMessageIter arguments;
    dbus_message_iter_init_append(message.get(), &arguments);
    bool appended = true;
    // Order and types form the method's signature: run sends string, boolean, boolean; search
    // sends string, integer. The && chain stops at the first append that fails, and the message is
    // then dropped.
    switch (subcommand.kind) {
    case Subcommand::Kind::run:
        appended = appendString(&arguments, subcommand.command) && appendBool(&arguments, subcommand.root)
                   && appendBool(&arguments, subcommand.throwOnFailure);
        break;
    case Subcommand::Kind::search:
        appended = appendString(&arguments, subcommand.query) && appendInt(&arguments, subcommand.limit);
        break;
    case Subcommand::Kind::addAlias:
        appended = appendString(&arguments, subcommand.name) && appendString(&arguments, subcommand.expansion);
        break;
    case Subcommand::Kind::remoteRun:
        appended = appendString(&arguments, subcommand.host) && appendString(&arguments, subcommand.command)
                   && appendBool(&arguments, subcommand.throwOnFailure);
        break;
    case Subcommand::Kind::remoteHistory:
        appended = appendString(&arguments, subcommand.host) && appendString(&arguments, subcommand.query)
                   && appendInt(&arguments, subcommand.limit);
        break;
    case Subcommand::Kind::clear:
    case Subcommand::Kind::remoteHosts:
    case Subcommand::Kind::help:
        break;
    }
    // The explicit move is needed because a conditional expression would try to copy the
    // unique_ptr.
    return appended ? std::move(message) : nullptr;
}

// The reply's first argument: a string, or each string of an array.
std::vector<std::string> replyLines(DBusMessage *reply)
{
    // Stays empty for a reply without arguments or with a first argument of another type. An array
    // of "ls" and "pwd" gives two lines.
    std::vector<std::string> lines;
    DBusMessageIter arguments;
    if (!dbus_message_iter_init(reply, &arguments))
        return lines;
    const char *text = nullptr;
    if (dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_STRING) {
        dbus_message_iter_get_basic(&arguments, &text);
        // The text belongs to the message, so it is copied into the vector before the message is
        // released.
        lines.emplace_back(text);
    } else if (dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_ARRAY
               && dbus_message_iter_get_element_type(&arguments) == DBUS_TYPE_STRING) {
        DBusMessageIter items;
        dbus_message_iter_recurse(&arguments, &items);
        // Past the last item the type reads as invalid, which ends the loop, at once for an empty
        // array.
        while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&items, &text);
            lines.emplace_back(text);
            dbus_message_iter_next(&items);
        }
    }
    return lines;
}

void write(std::FILE *stream, const std::string &text)
{
    // Writing by size sends zero bytes and percent signs as they are.
    std::fwrite(text.data(), 1, text.size(), stream);
}

// Ends the process with `status` once both streams are out.
[[noreturn]] void finish(int status)
{
    // _Exit() neither flushes the streams nor runs destructors and exit handlers, so buffered
    // output would be lost without these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace

// Three results are possible: no value when the call could not be made or nobody answered, ok
// false with the error when the call failed otherwise, and ok true with the reply's lines.
std::optional<SubcommandOutcome> performThroughLauncher(const Subcommand &subcommand, const char *service)
{
    if (subcommand.kind == Subcommand::Kind::help)
        return SubcommandOutcome{};
    Message message = makeCall(subcommand, service ? service : bus::ServiceName);
    if (!message)
        return std::nullopt;
    Connection connection = connectToSessionBus(nullptr);
    if (!connection)
        return std::nullopt;
    // With no launcher running, an installed one (its D-Bus service file)
    // is started for the action; it shows no window.
    const Reply reply = call(connection.get(), message.get(), -1, true);
    if (!reply.message) {
        // Only a missing launcher gives no value. Any other error may come after the action has
        // begun, and with no value the caller would go on as if nothing had been done.
        if (noOwner(reply))
            return std::nullopt;
        return SubcommandOutcome{false, {}, reply.errorMessage};
    }
    return SubcommandOutcome{true, replyLines(reply.message.get()), {}};
}

bool sendToggle(std::string *error, const char *service)
{
    Connection connection = connectToSessionBus(error);
    if (!connection)
        return false;
    Message message(dbus_message_new_method_call(service ? service : bus::ServiceName, bus::LauncherPath,
                                                 bus::LauncherInterface, "Toggle"));
    if (!message) {
        if (error)
            *error = "out of memory";
        return false;
    }
    // Auto-start stays off, so toggling does not launch anything, and the wait ends after 5
    // seconds. Any normal reply counts as success; its content is not read.
    const Reply reply = call(connection.get(), message.get(), 5000);
    if (!reply.message) {
        if (error)
            *error = reply.errorMessage;
        return false;
    }
    return true;
}

int runToggleCommand()
{
    std::string error;
    if (sendToggle(&error))
        return Success;
    std::fprintf(stderr, "vazu: the launcher is not running (%s)\n", error.c_str());
    return Failure;
}

// Returns only when the arguments are no action subcommand or no outcome was reached; in the other
// cases the process ends with 0, 1 or 2.
void runSubcommandThroughLauncher(int argc, char **argv)
{
    const Arguments arguments = argumentsOf(argc, argv);
    if (!isActionSubcommand(arguments))
        return;
    const auto parsed = parseSubcommand(arguments);
    // The parse result holds either a problem text or a Subcommand. This branch must not fall
    // through, since the std::get below would throw on a text.
    if (auto *problem = std::get_if<std::string>(&parsed)) {
        write(stderr, "vazu: " + *problem + "\n\n" + commandLineUsage());
        finish(UsageError);
    }
    const Subcommand &subcommand = std::get<Subcommand>(parsed);
    if (subcommand.kind == Subcommand::Kind::help) {
        write(stdout, commandLineUsage());
        finish(Success);
    }
    const std::optional<SubcommandOutcome> outcome = performThroughLauncher(subcommand);
    if (!outcome)
        return;
    if (!outcome->ok) {
        write(stderr, outcome->error + "\n");
        finish(Failure);
    }
    // As the in-process road prints them (CommandLine.cpp): a line that
    // brings its own line break gets no second one.
    for (const std::string &line : outcome->lines)
        write(stdout, line.ends_with('\n') ? line : line + "\n");
    finish(Success);
}

} // namespace vazu

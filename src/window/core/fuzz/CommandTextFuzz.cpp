// Typed lines and failure texts come from outside: the refusal heuristics,
// the error classifier and the quoting must take any text.

#include "window/core/CommandRewriter.h"
#include "window/core/ErrorExplainer.h"
#include "window/core/InteractiveCommand.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // fromUtf8 turns malformed bytes into replacement characters, so every input reaches the
    // checks as some text. The explicit size keeps zero bytes inside it instead of ending at the
    // first one.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)vazu::InteractiveCommand::isInteractiveCommand(text);
    (void)vazu::InteractiveCommand::isInteractiveError(text);
    (void)vazu::InteractiveCommand::remoteLoginHasCommand(text);
    // A notFound verdict has to carry the name of what was missing. The other kinds may leave the
    // name empty.
    const vazu::ErrorExplainer::ErrorCategory category = vazu::ErrorExplainer::classifyError(text);
    if (category.kind == vazu::ErrorExplainer::ErrorCategory::Kind::notFound && category.name.isEmpty())
        std::abort();
    (void)vazu::ErrorExplainer::extractMissingCommandName(text.toLower());

    using Family = vazu::CommandRewriter::ShellFamily;
    // Text that isShellSafe refuses must come back changed in each of the three families. Text it
    // accepts may come back either way.
    for (Family family : {Family::posix, Family::csh, Family::fish}) {
        const QString quoted = vazu::CommandRewriter::shellQuote(text, family);
        if (!vazu::CommandRewriter::isShellSafe(text) && quoted == text)
            std::abort();
        (void)vazu::CommandRewriter::shellQuotePath(text, family);
    }
    (void)vazu::CommandRewriter::unquotePath(text);
    return 0;
}

#pragma once

#include <QString>
#include <QStringList>

namespace vazu {

// Plain-words explanations for the common kinds of failure, appended behind
// a failed run's description.
//
//     ErrorExplainer::classifyError("zsh: command not found: foo")
//         -> {Kind::notFound, "foo"}
//     ErrorExplainer::errorExplanation("cp: x: Operation not permitted")
//         -> the text of "error.explain.permission"
//
// Classification works on the text without escape sequences, lower-cased;
// phrase groups are tested in a fixed order (missing command, permission,
// root needed, missing file, network, disk, syntax) and the first group
// with a matching phrase wins. Any thread.
class ErrorExplainer {
public:
    ErrorExplainer() = delete;

    struct ErrorCategory {
        enum class Kind { notFound, permissionDenied, noSuchFile, sudoRequired, network, disk, syntax, none };
        Kind kind = Kind::none;
        QString name; // notFound only: the missing command, lower-case

        friend bool operator==(const ErrorCategory &, const ErrorCategory &) = default;
    };

    // The explanation, or "" (also when "vazu.output.explainErrors" is off).
    static QString errorExplanation(const QString &text);
    static QString errorExplanation(const QString &text, bool explainErrors);

    static ErrorCategory classifyError(const QString &text);

    // The missing command named in a lower-cased, escape-free error text,
    // or "unknown".
    static QString extractMissingCommandName(const QString &text);

    static bool isPlausibleCommandName(const QString &candidate);

    // The non-empty pieces between ":", space, tab, "`", "'" and "\"".
    static QStringList tokenizeErrorText(const QString &text);
};

} // namespace vazu

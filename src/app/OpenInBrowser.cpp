/*
 * Checks the address, looks up xdg-open and spawns it with the address as its one argument.
 */
#include "app/OpenInBrowser.h"

#include "execution/ChildProcess.h"
#include "platform/Log.h"

#include <QStandardPaths>

namespace vazu {

bool openInBrowser(const QUrl &url)
{
    // Refused without a log line, unlike the two failures below.
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        platform::log(QStringLiteral("⚠️ xdg-open not found: ") + url.toString());
        return false;
    }
    ChildProcess::Options options;
    options.program = opener;
    // After the check above this begins with "https", so xdg-open cannot read it as an option.
    options.arguments = {url.toString(QUrl::FullyEncoded)};
    options.input = ChildProcess::Input::Null;
    // The child lives on its own until it is reaped.
    const auto spawned = ChildProcess::spawn(options, {});
    if (const auto *failure = std::get_if<ChildProcess::SpawnError>(&spawned)) {
        platform::log(QStringLiteral("⚠️ xdg-open failed: ") + failure->description);
        return false;
    }
    // Tells only that the child started, not that a page opened.
    return true;
}

} // namespace vazu

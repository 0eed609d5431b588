#pragma once

// What the about window shows of the build, and the project's links, kept in
// this one place.
//
//     aboutVersionText()            -> "0.1.0 (1)"
//     versionText("", "")           -> "1.0 (1)"   (each part falls back alone)
//     repositoryURL(), licenseURL()

#include <QString>

namespace vazu::settings::core {

// The application's name as shown: the display name, else the application
// name, else "Zendarlowe".
QString appName(const QString &displayName, const QString &applicationName);
QString aboutAppName();

// "<version> (<build>)", with "1.0" and "1" in place of a missing part.
QString versionText(const QString &version, const QString &build);
// The version of this build (the project version and its build number).
QString aboutVersionText();

QString repositoryURL();
QString licenseURL();

} // namespace vazu::settings::core

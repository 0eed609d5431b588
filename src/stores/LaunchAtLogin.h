#pragma once

// Switching the login item from the settings, and the setting that records
// the last successful switch.
//
//     if (!setLaunchAtLogin(true))
//         showError();              // the log line says why
//     bool on = launchAtLoginEnabled();
//
// setLaunchAtLogin() registers only when the item is not enabled and
// unregisters only when it is; either way a success stores the wanted state
// as "vazu.startup.launchAtLogin" (written, never read by the program) and
// returns true. A failure writes "⚠️ 设置开机自启动失败: " and the reason,
// stores nothing and returns false. Main thread (the files are read and
// written on the spot).

#include "platform/LoginItem.h"

namespace vazu {

bool setLaunchAtLogin(bool wanted, const platform::LoginItem &item = platform::LoginItem());

// What the login item's files say now (only "enabled" counts as on).
bool launchAtLoginEnabled(const platform::LoginItem &item = platform::LoginItem());

} // namespace vazu

#pragma once

// Where the running launcher answers on the session bus. It owns the name
// (one instance per user) and serves two objects: the launcher itself
// (Toggle) and the Shortcuts actions (see ActionsService).
namespace vazu::bus {

constexpr const char *ServiceName = "com.zendarlowe.Vazu";

constexpr const char *LauncherPath = "/com/zendarlowe/Vazu/Launcher";
constexpr const char *LauncherInterface = "com.zendarlowe.Vazu.Launcher";

constexpr const char *ActionsPath = "/com/zendarlowe/Vazu";
constexpr const char *ActionsInterface = "com.zendarlowe.Vazu";

} // namespace vazu::bus

#pragma once

#include <QString>

namespace vazu::remote {

// The computer's name as the user knows it: systemd-hostnamed's
// PrettyHostname, else the host name; empty when the system gives neither.
// Asks the system bus (a blocking call of at most 500 ms): call it once.
QString computerName();

} // namespace vazu::remote

#pragma once

// The update channel chosen in the settings, turned into the feed address
// that the updater reads.
//
//     applyUpdateFeedURL();                     // after a change of channel or address
//     std::optional<QString> feed = updateFeedAddress();
//
// The two published addresses are build configuration values
// (platform/BuildConfig.h); the custom channel takes the text stored under
// "vazu.updates.customURL" as it is, "" when there is none. The updater
// refuses anything that is not https when it fetches, so an address is never
// checked here. Any thread.

#include "stores/AppSettings.h"

#include <QString>

#include <optional>

namespace vazu {

// The address `channel` selects; the custom one as stored.
QString feedAddressFor(AppSettings::UpdateChannel channel);

// Writes the current channel's address under the updater's feed key,
// replacing what was there; nothing is written when the key already holds
// that address.
void applyUpdateFeedURL();

// What the updater's feed key holds; nothing when it holds nothing (an
// empty stored address comes back as "").
std::optional<QString> updateFeedAddress();

} // namespace vazu

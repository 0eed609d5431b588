#pragma once

#include "window/ANSIColor.h"

#include <optional>

namespace vazu {

// The style in effect while output text is read: what the SGR sequences seen
// so far have set. A default-constructed state is the reset state (ESC[0m).
struct SGRState {
    std::optional<ANSIColor> foreground;
    std::optional<ANSIColor> background;
    bool bold = false;
    bool dim = false;
    bool italic = false;
    bool underline = false;
    bool reversed = false;

    friend bool operator==(const SGRState &, const SGRState &) = default;
};

} // namespace vazu

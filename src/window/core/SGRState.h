#pragma once

#include "window/core/ANSIColor.h"

#include <QHashFunctions>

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
    bool strikethrough = false;

    friend bool operator==(const SGRState &, const SGRState &) = default;
};

inline size_t qHash(const ANSIColor &c, size_t seed = 0)
{
    return qHashMulti(seed, int(c.kind), c.bright, c.value0, c.value1, c.value2);
}

inline size_t qHash(const SGRState &s, size_t seed = 0)
{
    const int flags = int(s.bold) | int(s.dim) << 1 | int(s.italic) << 2 | int(s.underline) << 3 | int(s.reversed) << 4
                      | int(s.foreground.has_value()) << 5 | int(s.background.has_value()) << 6
                      | int(s.strikethrough) << 7;
    return qHashMulti(seed, flags, s.foreground.value_or(ANSIColor{}), s.background.value_or(ANSIColor{}));
}

} // namespace vazu

#pragma once

#include <cstdint>

namespace vazu {

// One colour as an SGR sequence names it, before any palette is applied.
//
//     ANSIColor::standard(1, false)   // ESC[31m: palette red
//     ANSIColor::indexed(196)         // ESC[38;5;196m: 256-colour table
//     ANSIColor::rgb(10, 20, 30)      // ESC[38;2;10;20;30m: direct colour
//
// Components and indices are kept as the sequence gave them (saturated to
// 32 bits); ANSIFormatter turns them into screen colours for a scheme.
struct ANSIColor {
    enum class Kind : std::uint8_t { standard, indexed, rgb, defaultForeground, defaultBackground };

    Kind kind = Kind::defaultForeground;
    bool bright = false;     // standard only
    std::int32_t value0 = 0; // standard/indexed: the index; rgb: red
    std::int32_t value1 = 0; // rgb: green
    std::int32_t value2 = 0; // rgb: blue

    static constexpr ANSIColor standard(std::int32_t index, bool bright)
    {
        return ANSIColor{Kind::standard, bright, index, 0, 0};
    }
    static constexpr ANSIColor indexed(std::int32_t index) { return ANSIColor{Kind::indexed, false, index, 0, 0}; }
    static constexpr ANSIColor rgb(std::int32_t red, std::int32_t green, std::int32_t blue)
    {
        return ANSIColor{Kind::rgb, false, red, green, blue};
    }
    static constexpr ANSIColor defaultForeground() { return ANSIColor{Kind::defaultForeground, false, 0, 0, 0}; }
    static constexpr ANSIColor defaultBackground() { return ANSIColor{Kind::defaultBackground, false, 0, 0, 0}; }

    constexpr std::int32_t index() const { return value0; }
    constexpr std::int32_t red() const { return value0; }
    constexpr std::int32_t green() const { return value1; }
    constexpr std::int32_t blue() const { return value2; }

    friend constexpr bool operator==(const ANSIColor &, const ANSIColor &) = default;
};

} // namespace vazu

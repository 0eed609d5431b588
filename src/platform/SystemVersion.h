#pragma once

// Questions about the running system that the interface asks.
//
// Glass effects of the newest desktop generation do not exist here: every
// "is the system new enough for liquid glass" check answers false, so the
// liquidGlass appearance is drawn as frostedGlass.

namespace vazu::platform {

constexpr bool systemSupportsLiquidGlass()
{
    return false;
}

} // namespace vazu::platform

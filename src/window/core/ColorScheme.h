#pragma once

namespace vazu {

// The palette family output colours are drawn from (the "auto" setting is
// resolved to one of these when the output is shown).
enum class ColorScheme { dark, light };

} // namespace vazu

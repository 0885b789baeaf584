#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The window's colours, in one place for every part of the editor. */
namespace EditorPalette
{
inline const juce::Colour backgroundColour   { 0xff090d15 };
inline const juce::Colour panelColour        { 0xff121a27 };
inline const juce::Colour outlineColour      { 0xff243249 };
inline const juce::Colour textColour         { 0xffedf4ff };
inline const juce::Colour accentColour       { 0xff45d6b5 };
inline const juce::Colour mutedColour        { 0xff8493aa };
inline const juce::Colour experimentalColour { 0xff9d7bff };
} // namespace EditorPalette

/** The default typeface at a height and style. JUCE 8 builds fonts from FontOptions; 7 has none. */
inline juce::Font makeFont (float height, int styleFlags = juce::Font::plain)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, styleFlags));
   #else
    return juce::Font (height, styleFlags);
   #endif
}

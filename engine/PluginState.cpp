#include "QuorvaleAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{
/** The framework's XML state block: "VC2!", the text length, the UTF-8 text, a zero byte. */
constexpr juce::uint32 stateBlockMagic = 0x21324356;
constexpr int stateBlockHeaderSize = 8;

// A saved state nests two levels deep and names about two hundred elements and attributes. These
// bounds leave room for anything another program might sensibly add, while they keep the
// framework's recursive parser off the end of the host thread's stack and its handling of names,
// whose cost grows with the square of their number, down to a moment.
constexpr int maxElementDepth = 64;
constexpr int maxNamedItems = 16384;

/** Checks the text of a state block before the framework's XML parser sees it.

    Hosts hand us whatever bytes they have, and the parser was not written for hostile input: it
    recurses once per nested element, expands entities from a document type declaration without
    a bound, walks invalid UTF-8 past the end of its text, and turns a "base64:" attribute into a
    buffer of any size the text asks for, and it loops for ever on a processing instruction
    followed by text inside an element. So the text is accepted only when it is valid UTF-8 and
    has the plain shape of a document: an optional prolog of white space, comments and processing
    instructions, then one element with quoted, uniquely named attributes, text, character
    references, comments, CDATA and child elements (no processing instruction), nested no deeper
    than maxElementDepth.
    Whatever follows the document element is ignored, as the parser ignores it.

    On text that passes, the parser takes the same path through the markup as this walk does, so
    the limits here are the limits it meets.
*/
class StateTextCheck
{
public:
    StateTextCheck (const char* text, size_t numBytes) noexcept
        : position (text), end (std::find (text, text + numBytes, '\0'))
    {
    }

    bool isAcceptable()
    {
        return juce::CharPointer_UTF8::isValidString (position, (int) (end - position))
            && skipProlog()
            && isAtStartTag()
            && readDocumentElement();
    }

private:
    const char* position;
    const char* const end;
    int namedItems = 0;
    std::vector<std::string_view> attributeNames;

    static bool isNameChar (char c) noexcept
    {
        // The framework's identifier characters in the ASCII range; anything else ends a name.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.';
    }

    static bool isSpace (char c) noexcept    { return c == ' ' || (c >= 9 && c <= 13); }

    bool atEnd() const noexcept              { return position == end; }
    char peek (size_t offset = 0) const noexcept
    {
        return offset < (size_t) (end - position) ? position[offset] : '\0';
    }

    bool startsWith (const char* token) const noexcept
    {
        const auto length = std::strlen (token);
        return (size_t) (end - position) >= length && std::memcmp (position, token, length) == 0;
    }

    /** Moves past the next occurrence of the terminator; false if there is none. */
    bool skipPast (const char* terminator) noexcept
    {
        const auto length = std::strlen (terminator);
        const auto* found = std::search (position, end, terminator, terminator + length);

        if (found == end)
            return false;

        position = found + length;
        return true;
    }

    /** Moves past a comment, CDATA section or processing instruction that starts here with the
        opening token; false if its closing token never comes. */
    bool skipMarkup (const char* opening, const char* closing) noexcept
    {
        position += std::strlen (opening);
        return skipPast (closing);
    }

    void skipSpace() noexcept
    {
        while (! atEnd() && isSpace (*position))
            ++position;
    }

    bool isAtStartTag() const noexcept       { return peek() == '<' && isNameChar (peek (1)); }

    bool skipProlog() noexcept
    {
        for (;;)
        {
            skipSpace();

            if (startsWith ("<!--"))
            {
                if (! skipMarkup ("<!--", "-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipMarkup ("<?", "?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    bool readName (std::string_view& name) noexcept
    {
        const auto* start = position;

        while (! atEnd() && isNameChar (*position))
            ++position;

        name = std::string_view (start, (size_t) (position - start));
        return ! name.empty() && ++namedItems <= maxNamedItems;
    }

    /** A name may appear once per tag: the tree keeps every copy but saves only the last, so a
        state that read one value would save another. */
    bool areAttributeNamesUnique()
    {
        std::sort (attributeNames.begin(), attributeNames.end());
        return std::adjacent_find (attributeNames.begin(), attributeNames.end()) == attributeNames.end();
    }

    /** "&name;", "&#digits;" or "&#xhex;" naming a Unicode character. */
    bool readReference() noexcept
    {
        ++position;

        if (peek() == '#')
        {
            ++position;
            const auto isHex = peek() == 'x' || peek() == 'X';

            if (isHex)
                ++position;

            juce::uint32 code = 0;
            int digits = 0;

            for (; ! atEnd() && *position != ';'; ++position, ++digits)
            {
                const auto value = isHex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) *position)
                                         : (*position >= '0' && *position <= '9' ? *position - '0' : -1);

                if (value < 0 || digits >= 7)
                    return false;

                code = code * (isHex ? 16u : 10u) + (juce::uint32) value;
            }

            if (digits == 0 || code > 0x10ffff)
                return false;
        }
        else
        {
            const auto* start = position;

            while (! atEnd() && isNameChar (*position))
                ++position;

            if (position == start)
                return false;
        }

        if (peek() != ';')
            return false;

        ++position;
        return true;
    }

    /** From just after '<' to just after the tag's '>' or "/>". */
    bool readStartTag (bool& isEmptyElement)
    {
        std::string_view name;

        if (! readName (name))
            return false;

        attributeNames.clear();

        for (;;)
        {
            skipSpace();

            if (startsWith ("/>") || peek() == '>')
            {
                isEmptyElement = *position == '/';
                position += isEmptyElement ? 2 : 1;
                return areAttributeNamesUnique();
            }

            // Binary properties are decoded into a block of whatever size the attribute claims.
            if (! readName (name) || name.substr (0, 7) == "base64:")
                return false;

            attributeNames.push_back (name);

            skipSpace();

            if (peek() != '=')
                return false;

            ++position;
            skipSpace();

            const auto quote = peek();

            if (quote != '"' && quote != '\'')
                return false;

            for (++position; peek() != quote;)
            {
                if (atEnd())
                    return false;

                if (*position == '&')
                {
                    if (! readReference())
                        return false;
                }
                else
                {
                    ++position;
                }
            }

            ++position;
        }
    }

    /** Walks the document element and its content without recursion, counting the depth. */
    bool readDocumentElement()
    {
        int depth = 0;

        do
        {
            if (atEnd())
                return false;

            if (*position == '&')
            {
                if (! readReference())
                    return false;
            }
            else if (*position != '<')
            {
                ++position;
            }
            else if (startsWith ("</"))
            {
                if (! skipPast (">"))
                    return false;

                --depth;
            }
            else if (startsWith ("<!--"))
            {
                if (! skipMarkup ("<!--", "-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipMarkup ("<![CDATA[", "]]>"))
                    return false;
            }
            else
            {
                // A processing instruction has no place in the content: the parser passes over one
                // as if it were space, then finds the text after it and steps back before it to
                // read that text, for ever.
                ++position;
                bool isEmptyElement = false;

                if (! readStartTag (isEmptyElement))
                    return false;

                if (! isEmptyElement && ++depth > maxElementDepth)
                    return false;
            }
        }
        while (depth > 0);

        return true;
    }
};

/** The framework reads "nan" as a number; as a parameter value it would poison the sound and
    every state saved after it, so it counts as text that is no number, which reads as 0.
*/
void replaceUnreadableValues (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier idProperty ("id"), valueProperty ("value");

    for (auto child : tree)
    {
        const auto* value = child.getPropertyPointer (valueProperty);

        if (value != nullptr && std::isnan ((float) *value)
              && parameters.getParameter (child.getProperty (idProperty).toString()) != nullptr)
            child.setProperty (valueProperty, 0.0, nullptr);
    }
}
} // namespace

void QuorvaleAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void QuorvaleAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool QuorvaleAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= stateBlockHeaderSize)
        return false;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != stateBlockMagic)
        return false;

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (textLength <= 0)
        return false;

    const auto availableLength = juce::jmin (textLength, sizeInBytes - stateBlockHeaderSize);

    if (! StateTextCheck (bytes + stateBlockHeaderSize, (size_t) availableLength).isAcceptable())
        return false;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType().toString()))
        return false;

    auto tree = juce::ValueTree::fromXml (*xml);
    replaceUnreadableValues (tree, apvts);
    apvts.replaceState (tree);
    return true;
}

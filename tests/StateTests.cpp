/*
 * Tests the processor's saved-state format and its loader. A saved block is a four-byte magic
 * word, a little-endian length of the text, one line of XML and a zero byte. The helpers build
 * blocks around arbitrary text with any length field and with or without the terminator.
 * Well-formed, damaged and random blocks can therefore all be handed to setStateInformation and
 * restoreState. Rejected blocks must leave every parameter value and the whole ValueTree unchanged
 * and be reported as not applied. Accepted ones must limit and snap values, reset unnamed
 * parameters to defaults and keep unknown content. Two stored patch files pin the exact bytes a
 * build writes.
 */
#include "TestSupport.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{
// The trailing space is part of the prefix that saved text starts with. The built states use it
// too, so they look like real saves.
const std::string xmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

juce::MemoryBlock saveState (QuorvaleAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void loadState (QuorvaleAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

std::string textOf (const juce::MemoryBlock& block)
{
    // Skips the four-byte magic and the four-byte length and drops the final terminator byte. A
    // 20-byte block gives 11 characters. Blocks of 9 bytes or fewer give an empty string.
    return block.getSize() > 9 ? std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9) : std::string();
}

std::vector<juce::RangedAudioParameter*> parametersOf (QuorvaleAudioProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> parameters;

    for (auto* parameter : processor.getParameters())
        parameters.push_back (static_cast<juce::RangedAudioParameter*> (parameter));

    return parameters;
}

std::vector<float> valuesOf (QuorvaleAudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : parametersOf (processor))
        values.push_back (plainValue (processor, parameter->paramID));

    return values;
}

float defaultOf (QuorvaleAudioProcessor& processor, const juce::String& id)
{
    auto* parameter = processor.apvts.getParameter (id);
    // getDefaultValue is normalised to 0..1, so it is converted to the plain range to match
    // plainValue.
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

juce::String treeOf (QuorvaleAudioProcessor& processor)
{
    // The whole tree is serialised, including unknown children kept from a load. A comparison
    // therefore catches any change the loader made, not only changes to parameter values.
    return processor.apvts.copyState().toXmlString();
}

/** A state block around the given text, with the length field and terminator as asked. */
juce::MemoryBlock blockOf (const std::string& text, std::optional<juce::int32> lengthField = {}, bool terminator = true)
{
    juce::MemoryOutputStream out;
    // This is the same magic word the processor writes. MemoryOutputStream writes ints
    // little-endian, which is the order the format test reads back.
    out.writeInt (0x21324356);
    // By default the length field counts only the text bytes, not the terminator, matching the
    // size minus 9 checked for real saves.
    out.writeInt (lengthField.value_or ((juce::int32) text.size()));
    out.write (text.data(), text.size());

    // Blocks without the terminator check that a loader accepts text that simply ends with the
    // block.
    if (terminator)
        out.writeByte (0);

    return out.getMemoryBlock();
}

std::string stateText (const std::string& children, const std::string& tag = "PARAMETERS")
{
    // For example, stateText ("<x/>") gives the header followed by <PARAMETERS><x/></PARAMETERS>.
    return xmlHeader + "<" + tag + ">" + children + "</" + tag + ">";
}

std::string repeat (const std::string& text, int times)
{
    std::string result;
    // Reserving up front avoids repeated regrowth for the 200000-fold strings the cases below
    // build.
    result.reserve (text.size() * (size_t) times);

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

std::string nested (int levels, const std::string& inside = {})
{
    // For example, nested (2, "x") gives <a><a>x</a></a>. Placed inside the document element,
    // nested (63) still loads while nested (64) is rejected.
    return repeat ("<a>", levels) + inside + repeat ("</a>", levels);
}

/** Moves a handful of parameters away from their defaults, so a reset would show. */
void moveSomeParameters (QuorvaleAudioProcessor& processor)
{
    // Each value differs from its default: cutoff defaults to 4000 and seqStep5 to 5, as the cases
    // below show. A reset or a partial load therefore shows up in valuesOf.
    setPlain (processor, "cutoff", 1234.0f);
    setPlain (processor, "waveform", 1.0f);
    setPlain (processor, "delaySync", 0.0f);
    setPlain (processor, "seqStep5", 9.0f);
    setPlain (processor, "gain", -20.0f);
    setPlain (processor, "lfoDestination2", 7.0f);
}

/** Every parameter holds a value its range allows, and the saved state says so. */
void expectValidState (QuorvaleAudioProcessor& processor, QuorvaleAudioProcessor& probe)
{
    // Each value must be finite, inside the range and already on a legal step. A loader that wrote
    // an unchecked number into the tree fails here.
    for (auto* parameter : parametersOf (processor))
    {
        const auto value = plainValue (processor, parameter->paramID);
        const auto& range = parameter->getNormalisableRange();
        ASSERT_TRUE (std::isfinite (value)) << parameter->paramID;
        ASSERT_GE (value, range.start) << parameter->paramID;
        ASSERT_LE (value, range.end) << parameter->paramID;
        ASSERT_EQ (value, range.snapToLegalValue (value)) << parameter->paramID;
    }

    // A round trip through a second processor must give the same values, showing that the state
    // saves and loads again as a whole.
    loadState (probe, saveState (processor));
    ASSERT_EQ (valuesOf (probe), valuesOf (processor));
}

//==============================================================================
TEST (State, RoundTripRestoresEveryParameterAndWritesTheSameBytes)
{
    QuorvaleAudioProcessor source;
    const auto parameters = parametersOf (source);

    // Spreads distinct normalised values: i = 0 gives 0.11, i = 1 gives 0.48 and i = 2 gives 0.85.
    // Since 37 shares no factor with 100, the first hundred parameters all get different values.
    for (size_t i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost ((float) ((i * 37 + 11) % 100) / 100.0f);

    const auto saved = saveState (source);

    QuorvaleAudioProcessor restored;
    loadState (restored, saved);

    EXPECT_EQ (valuesOf (restored), valuesOf (source));
    // The bytes must match, not just the values, so saving depends only on the values loaded and
    // not on how they were set.
    EXPECT_EQ (saveState (restored), saved);

    // Reloading a processor with its own state must not change a single saved byte.
    loadState (source, saved);
    EXPECT_EQ (saveState (source), saved);
}

TEST (State, BlockIsMagicLengthOneLineOfXmlAndAZeroByte)
{
    QuorvaleAudioProcessor processor;
    const auto block = saveState (processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // More than 9 bytes guarantees at least one byte of text after the header and before the
    // terminator.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // The length field counts the text only: the block size minus 4 magic bytes, 4 length bytes
    // and 1 terminator.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = textOf (block);
    // rfind with position 0 is a starts-with test. arpEnabled comes first because children are
    // sorted by identifier.
    EXPECT_EQ (text.rfind (xmlHeader + "<PARAMETERS><PARAM id=\"arpEnabled\" value=\"0.0\"/>", 0), 0u) << text;
    // 13 is the length of </PARAMETERS>, so the text must end exactly with the closing tag.
    EXPECT_EQ (text.substr (text.size() - 13), "</PARAMETERS>");
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    // The cutoff default of 4000 is written with one decimal place.
    EXPECT_NE (text.find ("<PARAM id=\"cutoff\" value=\"4000.0\"/>"), std::string::npos);

    // One child per parameter, in ascending order of the identifiers' character codes.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (xml, nullptr);
    std::vector<std::string> ids, expected;

    // Every child must be a PARAM carrying exactly two attributes, id and value.
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        EXPECT_EQ (child->getNumAttributes(), 2);
        ids.push_back (child->getStringAttribute ("id").toStdString());
    }

    for (auto* parameter : parametersOf (processor))
        expected.push_back (parameter->paramID.toStdString());

    // std::sort on std::string orders by character code, so upper-case letters in identifiers sort
    // before lower-case ones.
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (ids, expected);
}

//==============================================================================
struct RejectedCase
{
    std::string name;
    std::function<juce::MemoryBlock()> makeBlock;
};

std::vector<RejectedCase> rejectedCases()
{
    // The cases outlive the test run in GoogleTest's parameter registry, so they hold text and
    // make their blocks when asked; a block held until exit would count as a leaked object.
    const auto goodText = stateText ("<PARAM id=\"cutoff\" value=\"100\"/>");
    std::vector<RejectedCase> cases;

    // Cuts of 0 to 8 bytes hold at most the header and no text. The 0-byte case is passed as a
    // null pointer by the tests below.
    for (size_t size = 0; size <= 8; ++size)
        cases.push_back ({ "first " + std::to_string (size) + " bytes", [=] { return juce::MemoryBlock (blockOf (goodText).getData(), size); } });

    // Builds a case that overwrites one byte of an otherwise good block. Index 0 is the first byte
    // of the magic word.
    const auto withByte = [goodText] (size_t index, char value)
    {
        return [=] { auto block = blockOf (goodText); block[index] = value; return block; };
    };

    cases.push_back ({ "wrong magic", withByte (0, 'X') });
    // Zero and negative length fields are rejected even though good text follows them.
    cases.push_back ({ "length field 0", [=] { return blockOf (goodText, 0); } });
    cases.push_back ({ "length field -1", [=] { return blockOf (goodText, -1); } });
    cases.push_back ({ "length field most negative", [=] { return blockOf (goodText, std::numeric_limits<juce::int32>::min()); } });
    // The length field claims the full text, but 20 bytes are cut off the end and there is no
    // terminator, so the document element never closes.
    cases.push_back ({ "length beyond a cut-off document", [=] { return blockOf (goodText.substr (0, goodText.size() - 20), (juce::int32) goodText.size(), false); } });
    cases.push_back ({ "text that is no XML", [] { return blockOf ("hello, host"); } });
    cases.push_back ({ "only the declaration", [] { return blockOf (xmlHeader); } });
    cases.push_back ({ "declaration never closed", [] { return blockOf ("<?xml version=\"1.0\" <PARAMETERS/>"); } });
    // The tag differs from PARAMETERS by one letter. Because the tag is matched in any case, only
    // a different name is rejected.
    cases.push_back ({ "another document element", [] { return blockOf (stateText ("<PARAM id=\"cutoff\" value=\"100\"/>", "PARAMETER")); } });
    cases.push_back ({ "text before the document element", [] { return blockOf ("state<PARAMETERS/>"); } });
    cases.push_back ({ "document element cut in its tag", [] { return blockOf (xmlHeader + "<PARAMETERS"); } });
    cases.push_back ({ "end tag without its bracket", [] { return blockOf (xmlHeader + "<PARAMETERS><PARAM id=\"cutoff\" value=\"100\"/></PARAMETERS"); } });
    cases.push_back ({ "child never closed", [] { return blockOf (xmlHeader + "<PARAMETERS><PARAM id=\"cutoff\" value=\"100\">"); } });
    cases.push_back ({ "attribute without quotes", [] { return blockOf (stateText ("<PARAM id=cutoff value=\"100\"/>")); } });
    cases.push_back ({ "attribute quote never closed", [] { return blockOf (stateText ("<PARAM id=\"cutoff\" value=\"100/>")); } });
    cases.push_back ({ "the same attribute twice", [] { return blockOf (stateText ("<PARAM id=\"cutoff\" value=\"100\" value=\"200\"/>")); } });
    cases.push_back ({ "attribute without value", [] { return blockOf (stateText ("<PARAM id value=\"100\"/>")); } });
    cases.push_back ({ "comment never closed", [] { return blockOf (stateText ("<!-- <PARAM id=\"cutoff\" value=\"100\"/>")); } });
    cases.push_back ({ "CDATA never closed", [] { return blockOf (stateText ("<![CDATA[ <PARAM id=\"cutoff\" value=\"100\"/>")); } });
    // A bare ampersand among the children is not a valid reference, so the whole document is
    // refused.
    cases.push_back ({ "ampersand that is no reference", [] { return blockOf (stateText ("<PARAM id=\"cutoff\" value=\"100\"/>&<a><a><a>;")); } });
    // The reference points one past the highest Unicode code point.
    cases.push_back ({ "reference beyond Unicode", [] { return blockOf (stateText ("<PARAM id=\"cutoff\" value=\"1&#x110000;\"/>")); } });
    cases.push_back ({ "processing instruction before text among the children", [] {
        return blockOf (stateText ("<PARAM id=\"cutoff\" value=\"100\"/><?pi?>text<PARAM id=\"gain\" value=\"-1\"/>")); } });
    cases.push_back ({ "document type declaration", [] {
        // Any document type declaration is rejected, including this one whose entity refers to
        // itself.
        return blockOf (xmlHeader + "<!DOCTYPE PARAMETERS [<!ENTITY e \"x&e;\">]><PARAMETERS><PARAM id=\"cutoff\" value=\"&e;\"/></PARAMETERS>"); } });
    // 64 levels of <a> inside the document element is one more than the depth that
    // NestingUpToTheLimitLoads shows still loads.
    cases.push_back ({ "nesting one level too deep", [] { return blockOf (stateText ("<PARAM id=\"cutoff\" value=\"100\"/>" + nested (64))); } });
    // Far beyond the depth limit, both with every tag closed and with none closed.
    cases.push_back ({ "nesting two hundred thousand deep", [] { return blockOf (stateText ("<PARAM id=\"cutoff\" value=\"100\"/>" + nested (200000))); } });
    cases.push_back ({ "unclosed tags all the way down", [] { return blockOf (xmlHeader + "<PARAMETERS>" + repeat ("<a>", 200000)); } });
    // No terminator follows, so the UTF-8 lead byte is the very last byte of the block and its
    // continuation bytes are missing.
    cases.push_back ({ "lone lead byte ending the text", [] { return blockOf (stateText ("<PARAM id=\"cutoff\" value=\"100\"/>") + "\xF1", {}, false); } });
    cases.push_back ({ "lead byte ending an open attribute", [] { return blockOf (xmlHeader + "<PARAMETERS><PARAM id=\"cutoff\" value=\"1\xF1", {}, false); } });
    // A quote cannot be a UTF-8 continuation byte, so the lead byte leaves the attribute
    // malformed.
    cases.push_back ({ "lead byte swallowing a quote", [] { return blockOf (stateText ("<PARAM id=\"cutoff\" value=\"1\xF1\"/>")); } });
    // A UTF-8 continuation byte with no lead byte before it.
    cases.push_back ({ "stray continuation byte", [] { return blockOf (stateText ("<PARAM id=\"cutoff\" value=\"100\"/>\x80")); } });
    cases.push_back ({ "binary attribute of absurd size", [] { return blockOf (stateText ("<PARAM id=\"cutoff\" value=\"100\" base64:blob=\"2000000000.AAAA\"/>")); } });
    cases.push_back ({ "too many attributes", [] {
        std::string attributes;

        // 20000 extra empty attributes on a single child.
        for (int i = 0; i < 20000; ++i)
            attributes += " a" + std::to_string (i) + "=\"\"";

        return blockOf (stateText ("<PARAM id=\"cutoff\" value=\"100\"" + attributes + "/>")); } });

    return cases;
}

void PrintTo (const RejectedCase& c, std::ostream* os) { *os << c.name; }

class RejectedState : public ::testing::TestWithParam<RejectedCase> {};

TEST_P (RejectedState, LeavesEveryParameterAndTheTreeAsTheyWere)
{
    QuorvaleAudioProcessor processor;
    moveSomeParameters (processor);
    const auto values = valuesOf (processor);
    const auto tree = treeOf (processor);

    const auto block = GetParam().makeBlock();
    // A zero-size block is passed as a null pointer, the way a host might pass an empty state.
    processor.setStateInformation (block.getSize() > 0 ? block.getData() : nullptr, (int) block.getSize());

    // Both values and the tree are compared, so a loader that touched only the unknown children
    // would still fail.
    EXPECT_EQ (valuesOf (processor), values);
    EXPECT_EQ (treeOf (processor), tree);
}

TEST_P (RejectedState, IsReportedAsNotApplied)
{
    QuorvaleAudioProcessor processor;
    const auto block = GetParam().makeBlock();
    // restoreState reports whether the block was applied, which setStateInformation cannot return
    // to a host.
    EXPECT_FALSE (processor.restoreState (block.getSize() > 0 ? block.getData() : nullptr, (int) block.getSize()));
}

INSTANTIATE_TEST_SUITE_P (State, RejectedState, ::testing::ValuesIn (rejectedCases()),
                          [] (const auto& caseInfo)
                          {
                              // Only letters and digits are kept, because GoogleTest names must
                              // not contain spaces or punctuation.
                              return juce::String (caseInfo.param.name)
                                       .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                       .toStdString();
                          });

TEST (State, EmptyPointerWithASizeIsIgnored)
{
    QuorvaleAudioProcessor processor;
    moveSomeParameters (processor);
    const auto values = valuesOf (processor);

    // A null pointer with a nonzero size must be ignored rather than read.
    processor.setStateInformation (nullptr, 100);

    EXPECT_EQ (valuesOf (processor), values);
}

TEST (State, EveryAcceptedFormIsReportedAsApplied)
{
    QuorvaleAudioProcessor source;
    moveSomeParameters (source);
    const auto saved = saveState (source);
    const auto text = textOf (saved);

    // These forms are lenient but valid: a length field past the block's end, no terminator, a
    // lower-case document element, no children, and only unknown children.
    const std::pair<const char*, juce::MemoryBlock> cases[] {
        { "a saved state", saved },
        { "a length field beyond the block", blockOf (text, (juce::int32) text.size() + 100, false) },
        { "no terminator", blockOf (text, {}, false) },
        { "a lower-case document element", blockOf (stateText ("<PARAM id=\"cutoff\" value=\"100\"/>", "parameters")) },
        { "no children", blockOf (xmlHeader + "<PARAMETERS/>") },
        { "only children of another program", blockOf (stateText ("<NOTE text=\"hi\"/>")) },
    };

    for (const auto& [name, block] : cases)
    {
        QuorvaleAudioProcessor processor;
        EXPECT_TRUE (processor.restoreState (block.getData(), (int) block.getSize())) << name;
    }

    QuorvaleAudioProcessor processor;
    ASSERT_TRUE (processor.restoreState (saved.getData(), (int) saved.getSize()));
    // A state reported as applied must also reproduce the source's values and its exact bytes.
    EXPECT_EQ (valuesOf (processor), valuesOf (source));
    EXPECT_EQ (saveState (processor), saved);
}

//==============================================================================
TEST (State, AvailableBytesOfALongLengthFieldOrAMissingTerminatorStillLoad)
{
    QuorvaleAudioProcessor source;
    moveSomeParameters (source);
    const auto text = textOf (saveState (source));

    // Each block loads whatever text is present: a length field of INT32_MAX with a terminator, a
    // length field 100 bytes too long without one, and no terminator at all.
    const std::vector<juce::MemoryBlock> blocks { blockOf (text, std::numeric_limits<juce::int32>::max()),
                                                  blockOf (text, (juce::int32) text.size() + 100, false),
                                                  blockOf (text, {}, false) };

    for (const auto& block : blocks)
    {
        QuorvaleAudioProcessor processor;
        loadState (processor, block);
        EXPECT_EQ (valuesOf (processor), valuesOf (source));
    }
}

TEST (State, NestingUpToTheLimitLoads)
{
    QuorvaleAudioProcessor processor;
    loadState (processor, blockOf (stateText ("<PARAM id=\"cutoff\" value=\"100\"/>" + nested (63))));
    // With the document element, 63 levels of <a> is the deepest tree that still loads, and its
    // PARAM child is read.
    EXPECT_EQ (plainValue (processor, "cutoff"), 100.0f);
}

TEST (State, DocumentElementMatchesInAnyCaseAndIsWrittenBackAsLoaded)
{
    for (const std::string tag : { "parameters", "Parameters", "pArAmEtErS" })
    {
        QuorvaleAudioProcessor processor;
        loadState (processor, blockOf (stateText ("<PARAM id=\"cutoff\" value=\"100\"/>", tag)));

        EXPECT_EQ (plainValue (processor, "cutoff"), 100.0f) << tag;
        // The tree keeps the element name's case as loaded and writes it back that way. A later
        // upper-case load must still be recognised.
        EXPECT_EQ (processor.apvts.state.getType().toString().toStdString(), tag);

        const auto text = textOf (saveState (processor));
        EXPECT_EQ (text.rfind (xmlHeader + "<" + tag + ">", 0), 0u) << text;

        loadState (processor, blockOf (stateText ("<PARAM id=\"cutoff\" value=\"200\"/>")));
        EXPECT_EQ (plainValue (processor, "cutoff"), 200.0f) << "the upper-case tag after " << tag;
    }
}

struct ValueCase
{
    const char* id;
    std::optional<std::string> value;
    float expected;
};

TEST (State, ValuesAreReadAsNumbersLimitedAndSnapped)
{
    // Out-of-range values are limited to 40..20000. Leading spaces and trailing units still yield
    // the leading number. Text, empty strings and NaN fall to the range start, and infinities go
    // to the end. A missing value attribute restores the default. Stepped parameters round to
    // their nearest legal value, for example waveform 1.6 becomes 2 and arpOctaves 2.6 becomes 3.
    const ValueCase cases[] {
        { "cutoff",     "50000",     20000.0f },
        { "cutoff",     "-50000",    40.0f },
        { "cutoff",     "  250.4",   250.0f },
        { "cutoff",     "250hz",     250.0f },
        { "cutoff",     "abc",       40.0f },
        { "cutoff",     "",          40.0f },
        { "cutoff",     "nan",       40.0f },
        { "cutoff",     "-NaN",      40.0f },
        { "cutoff",     "inf",       20000.0f },
        { "cutoff",     "1e999",     20000.0f },
        { "cutoff",     std::nullopt, 4000.0f },
        { "waveform",   "1.6",       2.0f },
        { "waveform",   "-3",        0.0f },
        { "delaySync",  "0.7",       1.0f },
        { "arpOctaves", "2.6",       3.0f },
        { "drive",      "3.33",      3.3f },
        { "seqStep5",   std::nullopt, 5.0f },
    };

    for (const auto& c : cases)
    {
        QuorvaleAudioProcessor processor;
        moveSomeParameters (processor);
        // Moves the parameter off the expected result: to 1 when the expected value is 0,
        // otherwise to 0. A loader that ignored the child therefore fails.
        setPlain (processor, c.id, isExactly (c.expected, 0.0f) ? 1.0f : 0.0f);   // anywhere but the expected value

        const auto child = c.value ? "<PARAM id=\"" + std::string (c.id) + "\" value=\"" + *c.value + "\"/>"
                                   : "<PARAM id=\"" + std::string (c.id) + "\"/>";
        loadState (processor, blockOf (stateText (child)));

        // The tolerance covers float rounding in the normalised conversion, such as drive's 3.3.
        EXPECT_NEAR (plainValue (processor, c.id), c.expected, 1.0e-4f) << child;
    }
}

TEST (State, ParametersTheStateDoesNotNameReturnToTheirDefaults)
{
    QuorvaleAudioProcessor processor;
    moveSomeParameters (processor);

    loadState (processor, blockOf (stateText ("<PARAM id=\"gain\" value=\"-3\"/>")));

    for (auto* parameter : parametersOf (processor))
    {
        // Only gain is named, so every other parameter must read exactly its default.
        const auto expected = parameter->paramID == "gain" ? -3.0f : defaultOf (processor, parameter->paramID);
        EXPECT_FLOAT_EQ (plainValue (processor, parameter->paramID), expected) << parameter->paramID;
    }

    // Saved again, every parameter has its child and the block reads back the same.
    const auto saved = saveState (processor);
    // After saving, the tree again holds one child per parameter, even though the loaded state
    // named only one.
    EXPECT_EQ (processor.apvts.state.getNumChildren(), (int) parametersOf (processor).size());

    QuorvaleAudioProcessor other;
    moveSomeParameters (other);
    loadState (other, saved);
    EXPECT_EQ (valuesOf (other), valuesOf (processor));
}

TEST (State, EmptyDocumentElementResetsEverythingAndSavesEveryParameterAgain)
{
    QuorvaleAudioProcessor processor;
    moveSomeParameters (processor);

    loadState (processor, blockOf (xmlHeader + "<PARAMETERS/>"));

    // A fresh processor on the heap supplies the defaults to compare against.
    EXPECT_EQ (valuesOf (processor), valuesOf (*std::make_unique<QuorvaleAudioProcessor>()));

    const auto xml = juce::parseXML (juce::String (textOf (saveState (processor))));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), (int) parametersOf (processor).size());
}

TEST (State, UnknownChildrenAndAttributesAreKeptAndWrittenOutAgain)
{
    const std::string kept[] {
        "<NOTE text=\"hello &amp; bye\"/>",
        "<PARAM id=\"notOurs\" value=\"3\"/>",
        "<GROUP><PARAM id=\"gain\" value=\"-3\"/></GROUP>",
    };

    QuorvaleAudioProcessor processor;
    // Mixes an unknown tag, an extra attribute on a known child, an id that no parameter has, a
    // comment, a child under another tag, and a PARAM nested one level down.
    loadState (processor, blockOf (stateText (kept[0] + "<PARAM id=\"cutoff\" value=\"500\" colour=\"red\"/>" + kept[1]
                                              + "<!-- a comment --><OTHER id=\"drive\" value=\"5\"/>" + kept[2])));

    EXPECT_EQ (plainValue (processor, "cutoff"), 500.0f);
    EXPECT_EQ (plainValue (processor, "drive"), 5.0f) << "a child of any tag names its parameter";
    // gain stays at its default because its child sits inside GROUP rather than directly under the
    // document element.
    EXPECT_EQ (plainValue (processor, "gain"), defaultOf (processor, "gain")) << "only direct children count";

    const auto text = textOf (saveState (processor));

    for (const auto& element : kept)
        EXPECT_NE (text.find (element), std::string::npos) << element << " in " << text;

    // The extra colour attribute stays on the cutoff child it came with.
    EXPECT_NE (text.find ("<PARAM id=\"cutoff\" value=\"500\" colour=\"red\"/>"), std::string::npos) << text;
}

TEST (State, TheLaterOfTwoChildrenWins)
{
    QuorvaleAudioProcessor processor;
    // With duplicate ids, children apply in document order, so the second value overwrites the
    // first.
    loadState (processor, blockOf (stateText ("<PARAM id=\"cutoff\" value=\"100\"/><PARAM id=\"cutoff\" value=\"200\"/>")));
    EXPECT_EQ (plainValue (processor, "cutoff"), 200.0f);
}

TEST (State, ReferencesCommentsAndCDataAreReadAsXml)
{
    QuorvaleAudioProcessor processor;
    // A comment before the declaration, character references inside id and value, single-quoted
    // attributes, and a CDATA section. The CDATA content is text, so the PARAM inside it must not
    // be read.
    loadState (processor, blockOf ("<!-- saved --><?xml version=\"1.0\"?>\n<PARAMETERS>\n  <PARAM id=\"cut&#111;ff\" value=\"&#x31;23\"/>\n"
                                   "  <![CDATA[ <PARAM id=\"gain\" value=\"-1\"/> ]]>\n  <PARAM id='drive' value='4'/>\n</PARAMETERS>\n"));

    EXPECT_EQ (plainValue (processor, "cutoff"), 123.0f);
    EXPECT_EQ (plainValue (processor, "drive"), 4.0f);
    EXPECT_EQ (plainValue (processor, "gain"), defaultOf (processor, "gain"));
}

//==============================================================================
/** Feeds the state loader random blocks and damaged copies of good ones. Each must either leave
    everything as it was or leave a state that is whole: legal values that save and load again. */
TEST (State, RandomAndDamagedBlocksNeverLeaveAHalfState)
{
    // Fixed by default; a longer hunt can be run with other values in the environment.
    juce::Random random (juce::SystemStats::getEnvironmentVariable ("QUORVALE_STATE_FUZZ_SEED", "24301").getLargeIntValue());
    // processor carries its state from round to round. probe only serves the round trip in
    // expectValidState.
    QuorvaleAudioProcessor processor, probe;

    QuorvaleAudioProcessor moved;
    moveSomeParameters (moved);
    const std::vector<std::string> seeds {
        textOf (saveState (moved)),
        stateText ("<PARAM id=\"cutoff\" value=\"100\"/><NOTE a=\"&amp;&#65;\"><![CDATA[x]]><!-- c --><b/></NOTE><PARAM id=\"waveform\"/>"),
    };
    // Fragments include markup pieces, a lone UTF-8 lead byte, a valid two-byte sequence, a stray
    // continuation byte, a NUL, NaN text and a base64: prefix.
    const std::vector<std::string> fragments { "<", ">", "/>", "</", "\"", "'", "&", "&#x", ";", "=", "<!--", "-->", "<![CDATA[",
                                               "]]>", "<?", "?>", "<a>", "</a>", "<PARAM id=\"gain\" value=\"-5\"/>",
                                               "\xF1", "\xC3\xA9", "\x80", std::string (1, '\0'), "nan", "base64:" };

    const auto randomBytes = [&random] (int count)
    {
        std::string bytes;

        for (int i = 0; i < count; ++i)
            bytes += (char) random.nextInt (256);

        return bytes;
    };

    // Defaults to 3000 rounds, and the environment can raise the count.
    const auto rounds = juce::SystemStats::getEnvironmentVariable ("QUORVALE_STATE_FUZZ_ROUNDS", "3000").getIntValue();
    int changedRounds = 0, unchangedRounds = 0;

    for (int round = 0; round < rounds; ++round)
    {
        juce::MemoryBlock block;
        const auto& seed = seeds[(size_t) random.nextInt ((int) seeds.size())];

        switch (random.nextInt (5))
        {
            case 0:     // noise, sometimes behind a plausible header
            {
                const auto body = randomBytes (random.nextInt (64));
                // nextInt() with no bound can give any int, including negative and huge length
                // fields.
                block = random.nextBool() ? blockOf (body, random.nextInt()) : juce::MemoryBlock (body.data(), body.size());
                break;
            }

            case 1:     // a good block with bytes overwritten
            {
                block = blockOf (seed);

                // Overwrites 1 to 8 bytes anywhere in the block, including the magic word and the
                // length field.
                for (int n = 1 + random.nextInt (8); --n >= 0;)
                    block[(size_t) random.nextInt ((int) block.getSize())] = (char) random.nextInt (256);

                break;
            }

            case 2:     // good text with markup inserted or cut out
            {
                auto text = seed;

                for (int n = 1 + random.nextInt (4); --n >= 0;)
                {
                    // at may equal the text size, so fragments can also be appended at the end.
                    // std::string clamps erase to the characters that remain.
                    const auto at = (size_t) random.nextInt ((int) text.size() + 1);

                    if (random.nextBool())
                        text.insert (at, fragments[(size_t) random.nextInt ((int) fragments.size())]);
                    else
                        text.erase (at, (size_t) random.nextInt (12));
                }

                block = blockOf (text, {}, random.nextBool());
                break;
            }

            case 3:     // good text with values rewritten and children dropped or doubled
            {
                auto text = seed;
                const std::vector<std::string> values { "nan", "-inf", "1e30", "-1e30", "abc", "", "0.5", "2", " 7",
                                                        std::to_string (random.nextFloat() * 40000.0f - 20000.0f) };

                for (int n = 1 + random.nextInt (3); --n >= 0;)
                {
                    const auto edit = random.nextInt (3);
                    // Searches from a random position. edit 0 rewrites a value, edit 1 drops a
                    // child, and edit 2 doubles it. When nothing is found past that position, the
                    // edit is skipped.
                    const auto start = text.find (edit == 0 ? "value=\"" : "<PARAM ", (size_t) random.nextInt ((int) text.size()));

                    if (start == std::string::npos)
                        continue;

                    if (edit == 0)
                    {
                        const auto from = start + 7;
                        text.replace (from, text.find ('"', from) - from, values[(size_t) random.nextInt ((int) values.size())]);
                    }
                    else
                    {
                        // The PARAM children in both seeds are self-closing, so each child ends at
                        // the next />.
                        const auto child = text.substr (start, text.find ("/>", start) + 2 - start);
                        text.replace (start, child.size(), edit == 1 ? std::string() : child + child);
                    }
                }

                block = blockOf (text);
                break;
            }

            default:    // a good block cut short, with its length field kept or made to fit
            {
                const auto full = blockOf (seed);
                // The cut length ranges from 0 to the full size inclusive, so the uncut block is
                // also possible.
                const auto size = (size_t) random.nextInt ((int) full.getSize() + 1);
                block = juce::MemoryBlock (full.getData(), size);

                // For about half of the cuts longer than the header, the length field is rewritten
                // to match the text that remains.
                if (size > 8 && random.nextBool())
                {
                    // swapIfBigEndian keeps the field little-endian on any machine. It is written
                    // at offset 4, just after the magic word.
                    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) size - 8);
                    block.copyFrom (&length, 4, sizeof (length));
                }

                break;
            }
        }

        // A cutoff that no block names, so that every block that loads shows.
        setPlain (processor, "cutoff", (float) (5000 + random.nextInt (10000)));
        const auto values = valuesOf (processor);
        const auto tree = treeOf (processor);

        processor.setStateInformation (block.getSize() > 0 ? block.getData() : nullptr, (int) block.getSize());

        // An unchanged processor counts as a rejected block. Any other outcome must be a whole,
        // legal state.
        if (valuesOf (processor) == values && treeOf (processor) == tree)
        {
            ++unchangedRounds;
            continue;
        }

        ++changedRounds;
        SCOPED_TRACE ("round " + std::to_string (round));
        // A fatal failure inside a helper only ends that helper, so HasFatalFailure stops the loop
        // before it runs on a broken state.
        expectValidState (processor, probe);

        if (testing::Test::HasFatalFailure())
            return;
    }

    // Both outcomes must be common, or the blocks are not reaching the interesting paths.
    EXPECT_GT (changedRounds, rounds / 10);
    // Requiring over a tenth of rounds for each outcome keeps the generator from drifting into
    // blocks that are all rejected or all accepted.
    EXPECT_GT (unchangedRounds, rounds / 10);
}
} // namespace

//==============================================================================
// tests/data/glass-planet-sequence.qrvpatch is the state of the sound below, as this code base
// saves it. The VST3 host tests load the same file into the built plug-in and expect these bytes
// back, so a patch saved by the standalone program or a host is read alike by both deliverables.

namespace
{
void setUpSharedPatchSound (QuorvaleAudioProcessor& processor)
{
    // Factory preset 2 plus these edits must give exactly the bytes stored in the patch file.
    // Changing any line here changes the expected file.
    processor.applyFactoryPreset (2);
    setPlain (processor, "filterType", 1.0f);
    setPlain (processor, "delayMix", 0.3f);
    setPlain (processor, "lfoDestination2", 5.0f);
    setPlain (processor, "lfoAmount2", -0.45f);
    setPlain (processor, "seqEnabled", 1.0f);
    setPlain (processor, "seqScale", 2.0f);
    setPlain (processor, "seqStep3", 12.0f);
}

juce::MemoryBlock testData (const char* fileName)
{
    juce::MemoryBlock block;
    // If the file is missing, loadFileAsData leaves the block empty, which the callers' size
    // assertions catch.
    juce::File (QUORVALE_SOURCE_DIR "/tests/data").getChildFile (fileName).loadFileAsData (block);
    return block;
}

juce::MemoryBlock sharedPatch()
{
    return testData ("glass-planet-sequence.qrvpatch");
}
} // namespace

TEST (State, SharedPatchFileHoldsExactlyTheStateThisBuildSaves)
{
    QuorvaleAudioProcessor processor;
    setUpSharedPatchSound (processor);
    const auto patch = sharedPatch();
    ASSERT_GT (patch.getSize(), 9u);
    // Byte equality covers the header, the XML text and the terminator.
    EXPECT_EQ (saveState (processor), patch);

    QuorvaleAudioProcessor restored;
    loadState (restored, patch);
    EXPECT_EQ (valuesOf (restored), valuesOf (processor));
    EXPECT_EQ (saveState (restored), patch);
}

// tests/data/new-instance.qrvpatch is what a new instance saves. Builds against either framework
// version write exactly these bytes and read them back to exactly the defaults, so a patch saved
// without touching a knob moves between them unchanged.
TEST (State, NewInstanceSavesTheSharedDefaultBytes)
{
    const auto expected = testData ("new-instance.qrvpatch");
    ASSERT_GT (expected.getSize(), 9u);

    QuorvaleAudioProcessor processor;
    const auto saved = saveState (processor);
    EXPECT_EQ (textOf (saved), textOf (expected));
    // The text is compared first, so a mismatch only in the header or terminator is reported apart
    // from a text difference.
    EXPECT_TRUE (saved == expected) << "same text, different block framing";

    QuorvaleAudioProcessor restored;
    moveSomeParameters (restored);
    // Loading over moved parameters must bring every value back to the defaults.
    loadState (restored, expected);
    EXPECT_EQ (valuesOf (restored), valuesOf (processor));
}

TEST (State, NewInstanceHoldsEachDefaultExactlyAsTheParameterReportsIt)
{
    QuorvaleAudioProcessor processor;

    // Exactly the value a host's "reset to default" sets, not a neighbour a rounding away.
    for (auto* parameter : parametersOf (processor))
    {
        const auto value = plainValue (processor, parameter->paramID);
        const auto expected = defaultOf (processor, parameter->paramID);
        // Exact equality is required. Both values are printed to nine decimal places so that a
        // difference of one rounding step is visible.
        EXPECT_EQ (value, expected) << parameter->paramID << " reads " << juce::String (value, 9) << " instead of "
                                    << juce::String (expected, 9);
    }
}

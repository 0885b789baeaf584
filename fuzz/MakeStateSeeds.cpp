// Writes the fuzzer's seed corpus: valid states of the forms the instrument meets (its own saves
// with default and random values, other letter cases of the tag, partial and empty trees, extra
// elements and attributes), so the fuzzer starts from inputs that reach deep into the loader.
//
//   MakeStateSeeds <directory>

#include "QuorvaleAudioProcessor.h"

#include <cstdio>

namespace
{
void write (const juce::File& directory, const char* name, const juce::MemoryBlock& state)
{
    directory.getChildFile (name).replaceWithData (state.getData(), state.getSize());
}

juce::MemoryBlock blockOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (xml, state);
    return state;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: MakeStateSeeds <directory>\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::File directory (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    directory.createDirectory();

    QuorvaleAudioProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    write (directory, "default", state);

    const auto defaults = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

    juce::Random random (20240601);
    for (const auto* name : { "random-1", "random-2", "random-3" })
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());

        processor.getStateInformation (state);
        write (directory, name, state);
    }

    auto lowerCase = *defaults;
    lowerCase.setTagName ("parameters");
    write (directory, "lower-case-tag", blockOf (lowerCase));

    juce::XmlElement partial ("PARAMETERS");
    for (const auto* id : { "cutoff", "waveform", "seqStep7" })
    {
        auto* child = partial.createNewChildElement ("PARAM");
        child->setAttribute ("id", id);
        child->setAttribute ("value", 1.6);
    }
    partial.createNewChildElement ("PARAM")->setAttribute ("id", "release");   // no value: the default
    write (directory, "partial", blockOf (partial));

    write (directory, "empty-tree", blockOf (juce::XmlElement ("PARAMETERS")));

    auto extras = *defaults;
    extras.setAttribute ("note", "kept");
    extras.createNewChildElement ("PARAM")->setAttribute ("id", "noSuchParameter");
    extras.createNewChildElement ("SOMETHING")->setAttribute ("id", "gain");
    extras.getChildElement (0)->setAttribute ("extra", "attribute");
    write (directory, "extras", blockOf (extras));

    return 0;
}

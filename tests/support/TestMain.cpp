#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <memory>

namespace
{
/** The framework's GUI and message-thread singletons, alive for the whole test run: the thread
    that runs the tests is the message thread. */
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override    { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}

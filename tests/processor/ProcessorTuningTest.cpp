#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <vector>

using namespace kelvo_test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

std::string nineteenEqual()
{
    std::string text = "19-tone equal\n19\n";
    for (int step = 1; step <= 19; ++step)
        text += std::to_string (1200.0 * step / 19.0) + "\n";
    return text;
}

// Plays key 70 for a while and returns the left channel.
std::vector<float> playKey70 (VantoProcessor& processor)
{
    processor.setRateAndBufferSizeDetails (kRate, kBlock);
    processor.prepareToPlay (kRate, kBlock);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (int block = 0; block < 40; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 70, (juce::uint8) 100), 17);
        processor.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
    }
    return out;
}

juce::MemoryBlock stateOf (VantoProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

// Every render starts from a fresh processor, since a render leaves the
// effects' tails behind.
TEST (ProcessorTuning, TheStateBlockCarriesTheTuningAndPresetsLeaveIt)
{
    VantoProcessor untuned;
    const auto equal = playKey70 (untuned);

    VantoProcessor tuned;
    ASSERT_EQ (tuned.tuning.loadScale (nineteenEqual(), "19.scl"), juce::String());
    const auto nineteen = playKey70 (tuned);
    EXPECT_NE (nineteen, equal);

    // A preset changes the sound's parameters, not the tuning.
    VantoProcessor switched;
    ASSERT_EQ (switched.tuning.loadScale (nineteenEqual(), "19.scl"), juce::String());
    switched.setCurrentProgram (3);
    switched.setCurrentProgram (0);
    EXPECT_EQ (switched.tuning.describe(), "19.scl");
    EXPECT_EQ (playKey70 (switched), nineteen);

    // The files' text travels in an extra child of the block.
    const auto block = stateOf (tuned);
    const auto text = stateText (tuned);
    EXPECT_NE (text.find ("<TUNING"), std::string::npos);
    EXPECT_NE (text.find ("19-tone equal"), std::string::npos);

    VantoProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (restored.tuning.describe(), "19.scl");
    // Saving again gives the same block: the child is not doubled.
    EXPECT_EQ (stateText (restored), text);
    EXPECT_EQ (playKey70 (restored), nineteen);

    // A block without the child (every block saved before tunings existed)
    // plays equal temperament and saves without the child.
    VantoProcessor reset;
    ASSERT_EQ (reset.tuning.loadScale (nineteenEqual(), "19.scl"), juce::String());
    const auto plain = stateOf (untuned);
    reset.setStateInformation (plain.getData(), (int) plain.getSize());
    EXPECT_TRUE (reset.tuning.isDefault());
    EXPECT_EQ (stateText (reset), stateText (untuned));
    EXPECT_EQ (playKey70 (reset), equal);
}

// Tuning files may hold form feeds and vertical tabs, which the state
// stores as references that XML does not allow; they come back unchanged.
TEST (ProcessorTuning, ControlCharactersInATuningSurviveTheStateBlock)
{
    VantoProcessor source;
    ASSERT_EQ (source.tuning.loadScale ("\f19-tone\vequal\n" + nineteenEqual().substr (14), "form\ffeed.scl"), juce::String());
    const auto block = stateOf (source);

    VantoProcessor processor;
    EXPECT_TRUE (processor.restoreState (block.getData(), block.getSize()).problem.isEmpty());
    EXPECT_EQ (processor.tuning.describe(), "form\ffeed.scl");
    EXPECT_EQ (stateText (processor), stateText (source));
}

// A state whose tuning cannot be read still brings its sound; it plays in
// equal temperament, says so, and stores the tuning's text again unchanged,
// so saving the project loses nothing the user had.
TEST (ProcessorTuning, ABlockWithUnreadableTuningPlaysEqualSaysSoAndKeepsTheText)
{
    VantoProcessor reference;
    const auto equal = playKey70 (reference);

    VantoProcessor source;
    ASSERT_EQ (source.tuning.loadScale (nineteenEqual(), "19.scl"), juce::String());
    setValue (source, "reso", 0.7f);
    auto text = stateText (source);
    const auto at = text.find ("19-tone equal&#10;19&#10;");
    ASSERT_NE (at, std::string::npos) << text;
    text.replace (at, 25, "19-tone equal&#10;20&#10;");
    const auto block = blockWithText (text);

    VantoProcessor processor;
    ASSERT_EQ (processor.tuning.loadScale (nineteenEqual(), "19.scl"), juce::String());
    const auto revision = processor.stateNotice.revision();
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_NEAR (valueOf (processor, "reso"), 0.7f, 1e-5f) << "the sound is restored";
    EXPECT_EQ (processor.tuning.describe(), "unreadable, 12-TET");
    EXPECT_NE (processor.stateNotice.revision(), revision);
    EXPECT_TRUE (processor.stateNotice.take().contains ("tuning")) ;
    EXPECT_NE (stateText (processor).find ("19-tone equal&#10;20&#10;"), std::string::npos) << "the stored text is kept";
    setValue (processor, "reso", valueOf (reference, "reso"));
    EXPECT_EQ (playKey70 (processor), equal);

    // Loading a tuning replaces the unreadable one.
    ASSERT_EQ (processor.tuning.loadScale (nineteenEqual(), "19.scl"), juce::String());
    EXPECT_EQ (processor.tuning.describe(), "19.scl");
    EXPECT_EQ (stateText (processor).find ("19-tone equal&#10;20&#10;"), std::string::npos);
}

TEST (ProcessorTuning, FilesAreChosenByExtensionAndRefusedWithAMessage)
{
    const juce::TemporaryFile scale (".scl"), mapping (".kbm"), other (".txt"), big (".scl");
    ASSERT_TRUE (scale.getFile().replaceWithText (nineteenEqual()));
    ASSERT_TRUE (mapping.getFile().replaceWithText ("0\n0\n127\n60\n69\n432.0\n0\n"));
    ASSERT_TRUE (other.getFile().replaceWithText (nineteenEqual()));
    ASSERT_TRUE (big.getFile().replaceWithText (juce::String::repeatedString ("!", 400 * 1024)));

    VantoProcessor processor;
    EXPECT_EQ (processor.tuning.loadFile (scale.getFile()), juce::String());
    EXPECT_EQ (processor.tuning.loadFile (mapping.getFile()), juce::String());
    const auto description = processor.tuning.describe();
    EXPECT_EQ (description, scale.getFile().getFileName() + " + " + mapping.getFile().getFileName());

    EXPECT_TRUE (processor.tuning.loadFile (other.getFile()).contains ("not a tuning file"));
    EXPECT_TRUE (processor.tuning.loadFile (big.getFile()).contains ("too large"));
    EXPECT_TRUE (processor.tuning.loadFile (juce::File ("/no/such/file.scl")).contains ("does not exist"));
    // Neither blocks nor reads without end.
    const auto folder = juce::File::createTempFile ("").getSiblingFile ("kelvo-tuning-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    ASSERT_TRUE (folder.getChildFile ("dir.scl").createDirectory().wasOk());
    ASSERT_EQ (::mkfifo (folder.getChildFile ("pipe.scl").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (folder.getChildFile ("zero.kbm"), true));
    EXPECT_TRUE (processor.tuning.loadFile (folder.getChildFile ("dir.scl")).contains ("a folder, not a file"));
    EXPECT_TRUE (processor.tuning.loadFile (folder.getChildFile ("pipe.scl")).contains ("a FIFO (named pipe), not a file"));
    EXPECT_TRUE (processor.tuning.loadFile (folder.getChildFile ("zero.kbm")).contains ("a device, not a file"));
    folder.deleteRecursively();
    EXPECT_EQ (processor.tuning.describe(), description);

    processor.tuning.resetMapping();
    EXPECT_EQ (processor.tuning.describe(), scale.getFile().getFileName());
    processor.tuning.reset();
    EXPECT_EQ (processor.tuning.describe(), "12-TET");
}

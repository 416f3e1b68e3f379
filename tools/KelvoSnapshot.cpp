// kelvo-snapshot: renders the editor for one factory preset to a PNG file,
// with no display. Used for the README picture and for looking at the panel
// at any size in CI.
//
//   kelvo-snapshot [--preset <number|name>] [--width <590..2360>] <output.png>

#include "editor/VantoEditor.h"
#include "processor/VantoProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <optional>

namespace
{
constexpr const char* kUsage = "usage: kelvo-snapshot [--preset <number|name>] [--width <590..2360>] <output.png>";

int fail (const juce::String& message, int code = 2)
{
    std::cerr << "kelvo-snapshot: " << message << std::endl;
    return code;
}

std::optional<int> parseInt (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789") || t.length() > 6)
        return std::nullopt;
    return t.getIntValue();
}

// A preset is named by its program number or, ignoring case, its name.
std::optional<int> findPreset (VantoProcessor& processor, const juce::String& text)
{
    const int count = processor.getNumPrograms();
    if (const auto number = parseInt (text))
        return *number < count ? number : std::nullopt;

    for (int i = 0; i < count; ++i)
        if (processor.getProgramName (i).equalsIgnoreCase (text.trim()))
            return i;
    return std::nullopt;
}

int run (const juce::StringArray& args)
{
    juce::String presetArg ("0"), outputArg;
    int width = VantoEditor::kDesignWidth;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--help" || arg == "-h")
        {
            std::cout << kUsage << std::endl;
            return 0;
        }
        if (arg == "--preset" || arg == "--width")
        {
            if (i + 1 >= args.size())
                return fail (arg + " needs a value");
            const auto value = args[++i];
            if (arg == "--preset")
                presetArg = value;
            else if (const auto w = parseInt (value); w && *w >= VantoEditor::kDesignWidth / 2 && *w <= VantoEditor::kDesignWidth * 2)
                width = *w;
            else
                return fail ("width must be a whole number from 590 to 2360, not \"" + value + "\"");
        }
        else if (arg.startsWith ("-"))
            return fail ("unknown option " + arg + " (" + kUsage + ")");
        else if (outputArg.isEmpty())
            outputArg = arg;
        else
            return fail ("more than one output file given");
    }

    if (outputArg.isEmpty())
        return fail (kUsage);

    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (outputArg);
    if (! output.getParentDirectory().isDirectory())
        return fail ("no such folder: " + output.getParentDirectory().getFullPathName());
    if (output.isDirectory())
        return fail (output.getFullPathName() + " is a folder");

    VantoProcessor processor;
    const auto preset = findPreset (processor, presetArg);
    if (! preset)
        return fail ("no preset \"" + presetArg + "\" (give 0 to " + juce::String (processor.getNumPrograms() - 1) + " or a name)");
    processor.setCurrentProgram (*preset);

    juce::Image image;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto* vanto = dynamic_cast<VantoEditor*> (editor.get());
        if (vanto == nullptr)
            return fail ("the processor made no Kelvo editor", 1);

        // One timer tick brings the selector, lamp and knob states in step.
        vanto->timerCallback();
        vanto->setSize (width, juce::roundToInt ((double)width * VantoEditor::kDesignHeight / VantoEditor::kDesignWidth));
        image = vanto->createComponentSnapshot (vanto->getLocalBounds(), true, 1.0f);
    }

    // Written beside the target and renamed, so a failed run leaves no
    // half-written picture behind.
    juce::TemporaryFile temp (output);
    {
        juce::FileOutputStream stream (temp.getFile());
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            return fail ("could not write " + output.getFullPathName(), 1);
        stream.flush();
        if (stream.getStatus().failed())
            return fail ("could not write " + output.getFullPathName() + ": " + stream.getStatus().getErrorMessage(), 1);
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return fail ("could not move the picture to " + output.getFullPathName(), 1);

    std::cout << output.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight()
              << ", preset " << *preset << " \"" << processor.getProgramName (*preset) << "\")" << std::endl;
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return run (args);
}

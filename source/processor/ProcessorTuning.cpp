#include "ProcessorTuning.h"

#include "../files/RegularFile.h"
#include "../tuning/ScalaText.h"

namespace
{
const juce::Identifier kTuningType{ "TUNING" };
const juce::Identifier kScaleProperty{ "scl" };
const juce::Identifier kScaleNameProperty{ "sclName" };
const juce::Identifier kMappingProperty{ "kbm" };
const juce::Identifier kMappingNameProperty{ "kbmName" };

std::string utf8 (const juce::String& text) { return text.toStdString(); }

std::string latin1ToUtf8 (const std::string& bytes)
{
    std::string text;
    for (unsigned char c : bytes)
    {
        if (c < 0x80)
            text += (char) c;
        else
        {
            text += (char) (0xC0 | (c >> 6));
            text += (char) (0x80 | (c & 0x3F));
        }
    }
    return text;
}
} // namespace

ProcessorTuning::ProcessorTuning()
{
    published.writable() = tuning.notePitches();
    published.publish();
}

juce::String ProcessorTuning::afterChange (const std::string& error)
{
    // Called with the mutex held: the one writer of `published`.
    if (error.empty())
    {
        forgetUnreadable();
        published.writable() = tuning.notePitches();
        published.publish();
        changes.fetch_add (1);
    }
    return juce::String (error);
}

juce::String ProcessorTuning::loadScale (std::string_view text, const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (mutex);
    return afterChange (tuning.loadScale (text, utf8 (name)));
}

juce::String ProcessorTuning::loadMapping (std::string_view text, const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (mutex);
    return afterChange (tuning.loadMapping (text, utf8 (name)));
}

bool ProcessorTuning::isTuningFile (const juce::String& path)
{
    const auto extension = juce::File (path).getFileExtension().toLowerCase();
    return extension == ".scl" || extension == ".kbm";
}

juce::String ProcessorTuning::loadFile (const juce::File& file)
{
    const auto name = file.getFileName();
    if (! isTuningFile (file.getFullPathName()))
        return name + ": not a tuning file (.scl or .kbm)";
    const auto read = kelvo::files::readRegularFile (file.getFullPathName().toStdString(), kelvo::scala::kMaxFileBytes);
    if (! read.ok())
        return name + ": " + juce::String (read.error);
    if (read.bytes.empty())
        return name + ": the file is empty";

    // Scala files are often Latin-1: bytes that are not UTF-8 are read as
    // Latin-1, so that the text kept in the state block is valid UTF-8.
    std::string text = read.bytes;
    if (! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()))
        text = latin1ToUtf8 (text);

    const auto error = file.getFileExtension().equalsIgnoreCase (".scl") ? loadScale (text, name) : loadMapping (text, name);
    return error.isEmpty() ? juce::String() : name + ": " + error;
}

void ProcessorTuning::resetScale()
{
    const std::lock_guard<std::mutex> lock (mutex);
    tuning.resetScale();
    afterChange ({});
}

void ProcessorTuning::resetMapping()
{
    const std::lock_guard<std::mutex> lock (mutex);
    tuning.resetMapping();
    afterChange ({});
}

void ProcessorTuning::reset()
{
    const std::lock_guard<std::mutex> lock (mutex);
    tuning.reset();
    afterChange ({});
}

bool ProcessorTuning::isDefault() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return tuning.isDefault() && ! unreadable.isValid();
}

bool ProcessorTuning::isUnreadable() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return unreadable.isValid();
}

juce::String ProcessorTuning::describe() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (unreadable.isValid())
        return "unreadable, 12-TET";
    if (tuning.isDefault())
        return "12-TET";
    juce::StringArray parts;
    if (! tuning.scaleText().empty())
        parts.add (juce::String (tuning.scaleName()));
    if (! tuning.mappingText().empty())
        parts.add (juce::String (tuning.mappingName()));
    return parts.joinIntoString (" + ");
}

void ProcessorTuning::writeTo (juce::ValueTree& state) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (unreadable.isValid())
    {
        state.appendChild (unreadable.createCopy(), nullptr);
        return;
    }
    if (tuning.isDefault())
        return;
    juce::ValueTree child (kTuningType);
    child.setProperty (kScaleProperty, juce::String (tuning.scaleText()), nullptr);
    child.setProperty (kScaleNameProperty, juce::String (tuning.scaleName()), nullptr);
    child.setProperty (kMappingProperty, juce::String (tuning.mappingText()), nullptr);
    child.setProperty (kMappingNameProperty, juce::String (tuning.mappingName()), nullptr);
    state.appendChild (child, nullptr);
}

juce::String ProcessorTuning::takeFrom (juce::ValueTree& state)
{
    const auto child = state.getChildWithName (kTuningType);
    for (auto extra = child; extra.isValid(); extra = state.getChildWithName (kTuningType))
        state.removeChild (extra, nullptr);
    const std::lock_guard<std::mutex> lock (mutex);
    if (! child.isValid())
    {
        tuning.reset();
        afterChange ({});
        return {};
    }
    const auto error = tuning.load (utf8 (child[kScaleProperty].toString()), utf8 (child[kScaleNameProperty].toString()),
                                    utf8 (child[kMappingProperty].toString()), utf8 (child[kMappingNameProperty].toString()));
    if (error.empty())
    {
        afterChange ({});
        return {};
    }
    tuning.reset();
    afterChange ({});
    unreadable = child.createCopy();
    return juce::String (error);
}

#include "ProcessorTuning.h"

#include "../files/RegularFile.h"
#include "../state/StateFormat.h"
#include "../tuning/ScalaText.h"

namespace
{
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
    return tuning.isDefault() && ! unreadable.has_value();
}

bool ProcessorTuning::isUnreadable() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return unreadable.has_value();
}

juce::String ProcessorTuning::describe() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (unreadable)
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

std::optional<kelvo::xml::Element> ProcessorTuning::stored() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (unreadable)
        return unreadable;
    if (tuning.isDefault())
        return std::nullopt;
    return kelvo::state::tuningElement ({ tuning.scaleText(), tuning.scaleName(), tuning.mappingText(), tuning.mappingName() });
}

juce::String ProcessorTuning::restore (const std::optional<kelvo::xml::Element>& stored)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (! stored)
    {
        tuning.reset();
        afterChange ({});
        return {};
    }
    const auto files = kelvo::state::tuningFiles (*stored);
    const auto error = tuning.load (files.scale, files.scaleName, files.mapping, files.mappingName);
    if (error.empty())
    {
        afterChange ({});
        return {};
    }
    tuning.reset();
    afterChange ({});
    unreadable = stored;
    return juce::String (error);
}

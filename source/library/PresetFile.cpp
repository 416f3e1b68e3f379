#include "PresetFile.h"

#include "../files/RegularFile.h"
#include "../params/ParamTable.h"
#include "../params/StoredNumber.h"
#include "../stored/StoredXml.h"

namespace kelvo::presetfile
{
namespace
{
const juce::Identifier kRoot{ "KelvoPreset" };
const juce::Identifier kVersion{ "formatVersion" };
const juce::Identifier kName{ "name" };
const juce::Identifier kCategory{ "category" };
const juce::Identifier kAuthor{ "author" };
const juce::Identifier kComment{ "comment" };

ReadResult failure (const juce::String& reason) { return { std::nullopt, reason }; }

// The first stored value that is not a finite number, by parameter id.
juce::String firstUnreadableValue (const juce::XmlElement& sound)
{
    for (const auto* child : sound.getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        if (findParam (id.toRawUTF8()) < 0)
            continue;
        if (! child->hasAttribute ("value"))
            continue; // a missing value keeps the current one
        if (! readStoredNumber (child->getStringAttribute ("value").toStdString()))
            return id;
    }
    return {};
}
} // namespace

ReadResult parse (std::string_view bytes)
{
    const auto document = stored::parseText (bytes);
    const auto& root = document.element;
    if (root == nullptr)
        return failure (document.error);
    if (! root->hasTagName (kRoot.toString()))
        return failure ("not a Kelvo preset (its root element is <" + root->getTagName() + ">)");

    const auto version = readStoredNumber (root->getStringAttribute (kVersion).toStdString());
    if (! version || *version < 1.0)
        return failure ("the preset has no format version");
    if (*version >= (double) kFormatVersion + 1.0)
        return failure ("the preset was saved in a newer format (" + root->getStringAttribute (kVersion) + ")");

    const auto* sound = root->getChildByName ("Kelvo");
    if (sound == nullptr)
        return failure ("the preset holds no sound");
    if (const auto bad = firstUnreadableValue (*sound); bad.isNotEmpty())
        return failure ("the value stored for \"" + bad + "\" is not a finite number");

    UserPreset preset;
    preset.name = root->getStringAttribute (kName).trim();
    preset.category = root->getStringAttribute (kCategory).trim();
    preset.author = root->getStringAttribute (kAuthor);
    preset.comment = root->getStringAttribute (kComment);
    preset.sound = *sound;
    if (preset.name.isEmpty())
        return failure ("the preset has no name");
    return { std::move (preset), {} };
}

ReadResult read (const juce::File& file)
{
    const auto read = files::readRegularFile (file.getFullPathName().toStdString(), kMaxFileBytes);
    if (! read.ok())
        return failure (read.error);
    return parse (read.bytes);
}

juce::String toText (const UserPreset& preset)
{
    juce::XmlElement root (kRoot.toString());
    root.setAttribute (kVersion, kFormatVersion);
    root.setAttribute (kName, preset.name);
    root.setAttribute (kCategory, preset.category);
    if (preset.author.isNotEmpty())
        root.setAttribute (kAuthor, preset.author);
    if (preset.comment.isNotEmpty())
        root.setAttribute (kComment, preset.comment);
    root.addChildElement (new juce::XmlElement (preset.sound));
    return root.toString();
}
} // namespace kelvo::presetfile

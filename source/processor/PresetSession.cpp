#include "PresetSession.h"

#include "../library/PresetFileName.h"
#include "VantoProcessor.h"

PresetSession::PresetSession (VantoProcessor& p)
    : history (p, *this)
    , processor (p)
{
}

LoadedPreset PresetSession::getLoaded() const
{
    const juce::ScopedLock scope (loadedLock);
    return loaded;
}

void PresetSession::setLoaded (const LoadedPreset& record)
{
    // The host's program follows a factory preset brought back by A/B or undo.
    if (record.kind == LoadedPreset::Kind::factory)
        processor.currentProgram.store (record.program);
    const juce::ScopedLock scope (loadedLock);
    loaded = record;
}

void PresetSession::markLoaded (LoadedPreset record)
{
    record.reference = currentSound();
    record.restoredAsModified = false;
    setLoaded (record);
}

bool PresetSession::isModified() const
{
    return getLoaded().isModified (currentSound());
}

bool PresetSession::loadUserPreset (const kelvo::UserPreset& preset)
{
    if (! processor.restoreSound (preset.sound))
        return false;
    LoadedPreset record;
    record.kind = LoadedPreset::Kind::user;
    record.name = preset.name;
    record.category = preset.category;
    markLoaded (record);
    return true;
}

void PresetSession::toggleCompare()
{
    const auto next = compare.toggle ({ currentSound(), getLoaded() });
    play (next.sound);
    setLoaded (next.loaded);
}

void PresetSession::copyToOtherSlot()
{
    compare.copyToOther ({ currentSound(), getLoaded() });
}

void PresetSession::writeRecords (kelvo::state::State& state) const
{
    state.loaded = getLoaded().record (isModified());
    state.compare = compare.record();
}

void PresetSession::restoreRecords (const kelvo::state::State& state, const SoundValues& factoryReference)
{
    auto record = LoadedPreset::factory (processor.currentProgram.load());
    record.reference = { factoryReference, currentSound().routes };
    if (state.loaded)
    {
        record = LoadedPreset::fromRecord (*state.loaded);
        record.reference = currentSound();
    }
    setLoaded (record);

    if (state.compare)
        compare.restore (*state.compare, processor.currentValues());
    else
        compare.setState ({});
}

SessionSound PresetSession::currentSound() const
{
    return { processor.currentValues(), processor.expression.get().routes };
}

void PresetSession::play (const SessionSound& sound)
{
    processor.applyValues (sound.values);
    if (sound.routes != processor.expression.get().routes)
        processor.expression.setRoutes (sound.routes);
}

kelvo::UserPreset PresetSession::currentPreset (const juce::String& name, const juce::String& category) const
{
    kelvo::UserPreset preset;
    preset.name = name;
    preset.category = category;
    preset.sound = *processor.soundXml();
    return preset;
}

kelvo::UserPresetLibrary::SaveResult PresetSession::saveAs (const juce::String& name, const juce::String& category, const juce::String& author,
                                                            const juce::String& comment, bool overwrite)
{
    auto preset = currentPreset (name, category);
    preset.author = author;
    preset.comment = comment;
    const auto saved = library.save (preset, overwrite);
    if (saved.result.failed())
        return saved;

    LoadedPreset record;
    record.kind = LoadedPreset::Kind::user;
    record.name = kelvo::cleanDisplayName (name);
    record.category = kelvo::cleanDisplayName (category);
    markLoaded (record);
    return saved;
}

std::optional<kelvo::UserPresetLibrary::Entry> PresetSession::loadedEntry() const
{
    const auto record = getLoaded();
    if (record.kind != LoadedPreset::Kind::user)
        return std::nullopt;
    return library.find (record.name, record.category);
}

juce::Result PresetSession::renameLoaded (const kelvo::UserPresetLibrary::Entry& entry, const juce::String& name, const juce::String& category)
{
    const auto renamed = library.rename (entry, name, category);
    if (renamed.result.failed())
        return renamed.result;
    auto record = getLoaded();
    record.name = kelvo::cleanDisplayName (name);
    record.category = kelvo::cleanDisplayName (category);
    setLoaded (record);
    return juce::Result::ok();
}

juce::Result PresetSession::removeLoaded (const kelvo::UserPresetLibrary::Entry& entry)
{
    if (auto removed = library.remove (entry); removed.failed())
        return removed;
    auto record = getLoaded();
    record.restoredAsModified = true;
    setLoaded (record);
    return juce::Result::ok();
}

juce::Result PresetSession::exportSound (const juce::File& destination) const
{
    const auto record = getLoaded();
    auto preset = currentPreset (record.displayName(), record.kind == LoadedPreset::Kind::user ? record.category : juce::String ("User"));
    if (const auto entry = loadedEntry())
    {
        preset.author = entry->author;
        preset.comment = entry->comment;
    }
    return kelvo::UserPresetLibrary::exportTo (preset, destination);
}

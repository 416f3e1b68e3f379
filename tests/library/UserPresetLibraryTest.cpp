/*
 * Drives the user preset library against real files on disk and checks both what it returns and
 * what is left in the folders. The fixture gives a test its own temporary folder, with the library
 * root one level below it, so a test can place files beside the library and notice anything
 * written there. Presets made in memory go in through save or import, or are written as text
 * straight into a category folder, and come back through list, find or a direct read of the file.
 * HOME is process-wide state that the fixture swaps and puts back, so these tests must not run in
 * parallel threads of one process.
 */
#include "library/UserPresetLibrary.h"
#include "library/AtomicFile.h"
#include "library/PresetFileName.h"
#include "params/ParamTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using kelvo::UserPreset;
using kelvo::UserPresetLibrary;

namespace
{
// A library in a fresh temporary folder; HOME points there too, so that a
// delete's trash folder is never the real one.
class Library : public ::testing::Test
{
protected:
    // The root folder is named here but not created, so the first save in a test also has to
    // create it. Tests that place files by hand create the folders themselves.
    void SetUp() override
    {
        // createTempFile picks an unused name and creates nothing, which is why createDirectory
        // follows.
        folder = juce::File::createTempFile ("kelvo-library");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        // The old value has to be read before setenv replaces it, or TearDown would have nothing
        // to restore.
        oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        root = folder.getChildFile ("Presets");
        library = std::make_unique<UserPresetLibrary> (root);
    }

    void TearDown() override
    {
        setenv ("HOME", oldHome.toRawUTF8(), 1);
        // A test may have taken the write permission off the library's folders, and entries cannot
        // be deleted from a folder without it. The permissions therefore come back before the
        // recursive delete.
        chmodTree (folder, 0755);
        folder.deleteRecursively();
    }

    // Sets one mode on the folder and on everything below it, files included. The top folder
    // changes first, so that when permissions are being restored it can be listed again before its
    // children are looked up.
    static void chmodTree (const juce::File& dir, int mode)
    {
        ::chmod (dir.getFullPathName().toRawUTF8(), (mode_t) mode);
        for (auto& child : dir.findChildFiles (juce::File::findDirectories, true))
            ::chmod (child.getFullPathName().toRawUTF8(), (mode_t) mode);
    }

    // Every parameter at a value of its own, away from the default.
    static UserPreset presetNamed (const juce::String& name, const juce::String& category, float shift = 0.37f)
    {
        // The shift is a fraction of a parameter's range, so two presets built with different
        // shifts differ in their continuous values. Tests use that to tell which version of a
        // preset is on disk.
        UserPreset preset;
        preset.name = name;
        preset.category = category;
        preset.author = "Ann Example";
        // The line break, quotes, ampersand and angle brackets have a meaning in XML or are
        // changed by it unless escaped, so a round trip of this text also checks the escaping.
        preset.comment = "Line one\nline \"two\" & <three>";
        // An attribute of the sound element itself, not a parameter, so the round trip shows that
        // more than the PARAM children is kept.
        preset.sound.setAttribute ("program", 4);
        for (int i = 0; i < kelvo::kNumParams; ++i)
        {
            const auto& row = kelvo::paramTable()[i];
            auto* param = preset.sound.createNewChildElement ("PARAM");
            param->setAttribute ("id", row.id);
            // A choice moves to the next index and wraps: with max 3, a default of 1 gives 2 and a
            // default of 3 gives 4 % 4 = 0. Other rows take a point inside their range: with 0..1
            // and shift 0.37 the value is 0.37.
            param->setAttribute ("value", row.isChoice() ? (double) (((int) row.def + 1) % ((int) row.max + 1))
                                                         : (double) (row.min + shift * (row.max - row.min)));
        }
        return preset;
    }

    // Returns the stored text, not a number. A missing id gives an empty string, which
    // getDoubleValue reads as 0.
    static juce::String valueOf (const UserPreset& preset, const char* id)
    {
        for (const auto* child : preset.sound.getChildIterator())
            if (child->getStringAttribute ("id") == id)
                return child->getStringAttribute ("value");
        return {};
    }

    // Searches the whole temporary folder and not just the library root, so a file that escaped
    // the root is found too. Links are not followed, which keeps the contents of linked folders
    // out of the result.
    std::vector<juce::File> allFiles() const
    {
        std::vector<juce::File> files;
        for (auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            files.push_back (f);
        return files;
    }

    juce::File folder, root;
    juce::String oldHome;
    std::unique_ptr<UserPresetLibrary> library;
};

// Permission checks go by the effective user id, and root passes them whatever the mode bits say.
// Cases that rely on chmod to cause a failure need to know this.
bool runningAsRoot() { return ::geteuid() == 0; }
} // namespace

// Uses no fixture, so HOME is the real one here. The test compares paths only and puts
// XDG_DATA_HOME back at the end.
TEST (PresetFolder, followsXdgDataHomeOrFallsBackToTheHomeFolder)
{
    const auto oldXdg = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    setenv ("XDG_DATA_HOME", "/tmp/kelvo-xdg", 1);
    EXPECT_EQ (UserPresetLibrary::defaultFolder().getFullPathName(), "/tmp/kelvo-xdg/Kelvo/Presets");
    // The XDG base directory rules call a relative path invalid, so this value must lead to the
    // same folder as an unset variable.
    setenv ("XDG_DATA_HOME", "relative/is/ignored", 1);
    // JUCE expands the leading tilde to the user's home folder, so the expected path holds on any
    // account.
    EXPECT_EQ (UserPresetLibrary::defaultFolder(), juce::File ("~/.local/share/Kelvo/Presets"));
    unsetenv ("XDG_DATA_HOME");
    EXPECT_EQ (UserPresetLibrary::defaultFolder(), juce::File ("~/.local/share/Kelvo/Presets"));
    // The variable is already unset at this point, so one that was unset before the test needs no
    // further step.
    if (oldXdg.isNotEmpty())
        setenv ("XDG_DATA_HOME", oldXdg.toRawUTF8(), 1);
}

TEST_F (Library, savedPresetReadsBackWithEveryParameterAndItsMetadata)
{
    const auto preset = presetNamed ("My Bass", "Bass");
    const auto saved = library->save (preset, false);
    ASSERT_TRUE (saved.result.wasOk()) << saved.result.getErrorMessage();
    // The category becomes the folder and the name becomes the file name, with the extension
    // added.
    EXPECT_EQ (saved.file.getFullPathName(), root.getChildFile ("Bass/My Bass.kelvopreset").getFullPathName());

    const auto read = kelvo::presetfile::read (saved.file);
    ASSERT_TRUE (read.preset.has_value()) << read.error;
    EXPECT_EQ (read.preset->name, "My Bass");
    EXPECT_EQ (read.preset->category, "Bass");
    EXPECT_EQ (read.preset->author, preset.author);
    EXPECT_EQ (read.preset->comment, preset.comment);
    EXPECT_EQ (read.preset->sound.getIntAttribute ("program"), 4);
    // Exact equality of doubles is fair here: setAttribute already turned the numbers into text
    // when the preset was built, so both sides parse a string, and saving has to preserve what
    // that string says.
    for (int i = 0; i < kelvo::kNumParams; ++i)
    {
        const auto* id = kelvo::paramTable()[i].id;
        EXPECT_EQ (valueOf (*read.preset, id).getDoubleValue(), valueOf (preset, id).getDoubleValue()) << id;
    }

    // Parses the file without the library's own reader, so the version number is checked as it
    // stands on the root element.
    const auto xml = juce::parseXML (saved.file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("formatVersion"), kelvo::presetfile::kFormatVersion);

    const auto entries = library->list();
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_TRUE (entries[0].isReadable());
    EXPECT_EQ (entries[0].name, "My Bass");
    EXPECT_EQ (entries[0].author, "Ann Example");
}

// What a user types is kept for display; the file name is one safe path
// component inside the category's folder, and nothing lands elsewhere.
TEST_F (Library, hostileNamesAndCategoriesStayInsideTheLibraryAndRoundTrip)
{
    // The first two fields are what the user types; the last two are what must be shown
    // afterwards, with surrounding spaces trimmed and control characters dropped.
    struct Case
    {
        const char* name;
        const char* category;
        const char* shownName;
        const char* shownCategory;
    };
    // The pairs must stay distinct: they are saved without overwrite into one library, and the
    // count at the end expects one entry per case. In the tab case both the tab and the \x01
    // disappear, which leaves "tabhere".
    const Case cases[] = {
        { "a/b", "Bass", "a/b", "Bass" },
        { "../../escape", "Bass", "../../escape", "Bass" },
        { "..", "..", "..", ".." },
        { ".", "Lead", ".", "Lead" },
        { ".hidden", "/etc", ".hidden", "/etc" },
        { "back\\slash", "C:\\Windows", "back\\slash", "C:\\Windows" },
        { "tab\there\x01", "Pad", "tabhere", "Pad" },
        { "  spaced  ", "  Keys ", "spaced", "Keys" },
        { "\xd0\x9d\xd0\xbe\xd1\x87\xd1\x8c", "Pad", "\xd0\x9d\xd0\xbe\xd1\x87\xd1\x8c", "Pad" }, // Ночь
        { "\xe5\xa4\x9c", "\xe5\xa4\x9c", "\xe5\xa4\x9c", "\xe5\xa4\x9c" },                       // 夜
        { "Caf\xc3\xa9", "Keys", "Caf\xc3\xa9", "Keys" },                                         // Café
        { "<tag attr=\"x\">&amp;", "Lead", "<tag attr=\"x\">&amp;", "Lead" },
    };

    for (const auto& c : cases)
    {
        // Several cases hold UTF-8 bytes above 127, which the plain juce::String constructor for
        // char pointers does not decode.
        const auto name = juce::String::fromUTF8 (c.name), category = juce::String::fromUTF8 (c.category);
        const auto saved = library->save (presetNamed (name, category), false);
        ASSERT_TRUE (saved.result.wasOk()) << c.name << ": " << saved.result.getErrorMessage();
        EXPECT_TRUE (saved.file.isAChildOf (root)) << c.name << " -> " << saved.file.getFullPathName();
        // Two levels up must be the root, so a slash in a name or category may not create a deeper
        // folder.
        EXPECT_EQ (saved.file.getParentDirectory().getParentDirectory(), root) << c.name;
        // Ruling out a leading dot covers ".", ".." and hidden files with one check.
        EXPECT_FALSE (saved.file.getFileName().startsWithChar ('.')) << c.name;
        EXPECT_FALSE (saved.file.getParentDirectory().getFileName().startsWithChar ('.')) << c.name;

        // The lookup gets the text as typed, so find has to clean it the way save does: "  spaced
        // " must lead to the preset stored as "spaced".
        const auto found = library->find (name, category);
        ASSERT_TRUE (found.has_value()) << c.name;
        EXPECT_EQ (found->name, juce::String::fromUTF8 (c.shownName)) << c.name;
        EXPECT_EQ (found->category, juce::String::fromUTF8 (c.shownCategory)) << c.name;
        EXPECT_EQ (found->file, saved.file) << c.name;
    }

    // Had one case replaced the file of another, the list would be shorter than the table.
    EXPECT_EQ (library->list().size(), std::size (cases));
    // Taken literally, "../../escape" in Bass would land beside the Presets folder. That place is
    // inside the searched folder but outside the root, so it would fail here.
    for (const auto& file : allFiles())
        EXPECT_TRUE (file.isAChildOf (root)) << file.getFullPathName();
}

TEST_F (Library, emptyNamesAreRefusedWithAMessageAndWriteNothing)
{
    struct Case
    {
        const char* name;
        const char* category;
        const char* message;
    };
    // Blank names are judged after cleaning: three spaces trim to nothing, and two control
    // characters are dropped, so both count as empty. The messages are compared word for word, so
    // a new wording must be changed here too.
    const Case cases[] = {
        { "", "Bass", "Please give the preset a name." },
        { "   ", "Bass", "Please give the preset a name." },
        { "\x01\x02", "Bass", "Please give the preset a name." },
        { "Fine", "", "Please give the preset a category." },
    };
    for (const auto& c : cases)
    {
        const auto saved = library->save (presetNamed (c.name, c.category), false);
        EXPECT_TRUE (saved.result.failed()) << c.name;
        EXPECT_EQ (saved.result.getErrorMessage(), c.message);
    }
    // Checks files only; an empty folder left behind would not show up here.
    EXPECT_TRUE (allFiles().empty());
}

TEST_F (Library, aNameIsUniqueWithinItsCategoryUnlessOverwriteIsAsked)
{
    ASSERT_TRUE (library->save (presetNamed ("Deep", "Bass", 0.1f), false).result.wasOk());

    // Names are compared without regard to case, so "deep" clashes with "Deep".
    const auto clash = library->save (presetNamed ("deep", "Bass", 0.9f), false);
    EXPECT_TRUE (clash.result.failed());
    // The flag tells a taken name apart from other failed saves, which a caller could not do from
    // the failed result alone.
    EXPECT_TRUE (clash.nameTaken);
    EXPECT_TRUE (library->save (presetNamed ("Deep", "Lead", 0.9f), false).result.wasOk()) << "another category";

    // "Deep" itself is taken, so the first candidate with a number is the answer.
    EXPECT_EQ (library->unusedName ("Deep", "Bass"), "Deep 2");
    const auto overwritten = library->save (presetNamed ("Deep", "Bass", 0.9f), true);
    ASSERT_TRUE (overwritten.result.wasOk());
    // The two entries are Deep in Bass and Deep in Lead; the overwrite added no third.
    EXPECT_EQ (library->list().size(), 2u);
    const auto read = kelvo::presetfile::read (library->find ("Deep", "Bass")->file);
    // The reso range is 0..1, so the shift of 0.9 is the stored value, while the first save wrote
    // 0.1. The tolerance covers 0.9f not being exactly 0.9 as a double.
    EXPECT_NEAR (valueOf (*read.preset, "reso").getDoubleValue(), 0.9, 1e-6);

    // Names that differ but make the same file name get files of their own.
    ASSERT_TRUE (library->save (presetNamed ("x/y", "Bass"), false).result.wasOk());
    // Must succeed without overwrite, because a clash is decided by the shown name and not by the
    // file name made from it.
    ASSERT_TRUE (library->save (presetNamed ("x_y", "Bass"), false).result.wasOk());
    EXPECT_EQ (library->find ("x/y", "Bass")->name, "x/y");
    EXPECT_EQ (library->find ("x_y", "Bass")->name, "x_y");
    EXPECT_NE (library->find ("x/y", "Bass")->file, library->find ("x_y", "Bass")->file);
}

// A crash between writing the temporary file and renaming it leaves the
// old preset as it was, and the stray temporary file is not listed.
TEST_F (Library, anInterruptedSaveLeavesTheOldPresetIntact)
{
    const auto first = library->save (presetNamed ("Keep", "Bass", 0.2f), false);
    ASSERT_TRUE (first.result.wasOk());
    const auto before = first.file.loadFileAsString();

    bool temporaryWasWritten = false;
    // The callback runs once the temporary file is written and before it takes the preset's place.
    // Returning false ends the save at that point, which stands in for the crash.
    const auto interrupted = library->save (presetNamed ("Keep", "Bass", 0.8f), true, [&] (const juce::File& temporary)
                                            {
        // The temporary file has to be in the preset's own folder, since a rename replaces a file
        // in one step only within one file system.
        temporaryWasWritten = temporary.getSize() > 0 && temporary.getParentDirectory() == first.file.getParentDirectory();
        return false; });
    EXPECT_TRUE (temporaryWasWritten);
    EXPECT_TRUE (interrupted.result.failed());
    EXPECT_EQ (first.file.loadFileAsString(), before);

    const auto entries = library->list();
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_TRUE (entries[0].isReadable());

    // The next save goes through and replaces the stray temporary file too.
    ASSERT_TRUE (library->save (presetNamed ("Keep", "Bass", 0.8f), true).result.wasOk());
    EXPECT_NE (first.file.loadFileAsString(), before);
    EXPECT_FALSE (kelvo::temporarySiblingFor (first.file).exists());
}

TEST_F (Library, aReadOnlyFolderGivesAClearMessageAndLosesNothing)
{
    if (runningAsRoot())
        GTEST_SKIP() << "running as root: permissions do not stop root from writing";

    const auto first = library->save (presetNamed ("Keep", "Bass", 0.2f), false);
    ASSERT_TRUE (first.result.wasOk());
    const auto before = first.file.loadFileAsString();
    // Mode 0555 still allows listing and reading, so find and list go on working below. Creating,
    // renaming or deleting an entry needs write permission on the folder, and that is gone.
    chmodTree (root, 0555);

    const auto overwrite = library->save (presetNamed ("Keep", "Bass", 0.8f), true);
    EXPECT_TRUE (overwrite.result.failed());
    EXPECT_TRUE (overwrite.result.getErrorMessage().contains ("read-only")) << overwrite.result.getErrorMessage();
    // The Pad folder does not exist yet, so this save already fails at creating it, a different
    // path from the overwrite in the existing Bass folder.
    const auto fresh = library->save (presetNamed ("New", "Pad"), false);
    EXPECT_TRUE (fresh.result.failed());
    EXPECT_TRUE (fresh.result.getErrorMessage().contains ("Nothing was saved")) << fresh.result.getErrorMessage();
    EXPECT_TRUE (library->remove (*library->find ("Keep", "Bass")).failed());

    EXPECT_EQ (first.file.loadFileAsString(), before);
    EXPECT_EQ (library->list().size(), 1u);
}

// Files that cannot be read are listed with a reason and never touched:
// not rewritten by a save of the same name, not deleted, not renamed.
TEST_F (Library, badPresetFilesAreListedAsUnreadableAndLeftAlone)
{
    // A valid file from which many of the broken ones are cut. The replace calls below match its
    // text literally and change nothing when the text is not found, so a new attribute layout in
    // toText would quietly leave such a case valid.
    const auto good = kelvo::presetfile::toText (presetNamed ("Good", "Bass"));
    const auto withValue = [] (const char* value)
    {
        auto preset = presetNamed ("Good", "Bass");
        for (auto* child : preset.sound.getChildIterator())
            if (child->getStringAttribute ("id") == "cutoff")
                child->setAttribute ("value", value);
        return kelvo::presetfile::toText (preset);
    };

    // The reason is a fragment that the entry's error must contain, compared without regard to
    // case, so the rest of the message may change freely.
    struct Case
    {
        juce::String fileName;
        juce::String text;
        const char* reason;
    };
    // The last case hides closing tags inside comments: a depth count that took them for real ones
    // would stay near zero while the elements nest 30000 deep.
    std::vector<Case> cases = {
        { "Empty", "", "empty" },
        { "Truncated", good.substring (0, good.length() / 2), "XML" },
        { "Not XML", "just some words", "XML" },
        { "Wrong root", "<Kelvo><PARAM id=\"cutoff\" value=\"100\"/></Kelvo>", "not a Kelvo preset" },
        { "No version", good.replace ("formatVersion=\"1\"", ""), "format version" },
        { "Newer format", good.replace ("formatVersion=\"1\"", "formatVersion=\"2\""), "newer format" },
        { "No sound", "<KelvoPreset formatVersion=\"1\" name=\"x\"/>", "no sound" },
        { "No name", good.replace ("name=\"Good\"", "name=\"  \""), "no name" },
        { "NaN", withValue ("nan"), "cutoff" },
        { "Inf", withValue ("-inf"), "cutoff" },
        { "Beyond a double", withValue ("1e999"), "cutoff" },
        { "Word", withValue ("loud"), "cutoff" },
        { "Not UTF-8", "<KelvoPreset \xff\xfe/>", "XML" },
        { "Entity", "<!DOCTYPE KelvoPreset [<!ENTITY a \"x&a;\">]><KelvoPreset formatVersion=\"1\" name=\"&a;\"/>", "DOCTYPE" },
        { "Depth behind comments", "<KelvoPreset formatVersion=\"1\" name=\"x\"><Kelvo>" + juce::String::repeatedString ("<a><!--</a>-->", 30000) + "</Kelvo></KelvoPreset>", "deep" },
    };
    // These 100000 elements are opened and not closed. A parser that recurses per level could run
    // out of stack, so the depth has to be refused before that.
    std::string deep = "<KelvoPreset formatVersion=\"1\" name=\"deep\"><Kelvo>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    cases.push_back ({ "Deep", juce::String (deep), "deep" });
    ASSERT_TRUE (withValue ("nan").contains ("value=\"nan\"")) << "the fixture must replace the cutoff value";

    const auto bass = root.getChildFile ("Bass");
    ASSERT_TRUE (bass.createDirectory().wasOk());
    for (const auto& c : cases)
    {
        const auto file = bass.getChildFile (c.fileName + ".kelvopreset");
        // The bytes go to disk raw, because writing them as text would encode them and the file
        // would then be valid UTF-8.
        if (c.fileName == "Not UTF-8")
            file.replaceWithData ("<KelvoPreset \xff\xfe/>", 16);
        else
            file.replaceWithText (c.text);
    }

    // 50 MB: refused by its size before it is read.
    {
        // The inner scope matters: the stream's destructor flushes and closes the file before the
        // library lists it.
        juce::FileOutputStream big (bass.getChildFile ("Huge.kelvopreset"));
        const juce::String head = good.substring (0, good.length() - 20);
        big.writeText (head, false, false, nullptr);
        juce::HeapBlock<char> filler (1 << 20);
        std::fill (filler.get(), filler.get() + (1 << 20), ' ');
        // Fifty blocks of 1048576 spaces come to 52428800 bytes after the head.
        for (int i = 0; i < 50; ++i)
            big.write (filler.get(), 1 << 20);
    }
    // Added after the loop that writes the texts; earlier, the loop would have replaced this file
    // with an empty one. The folder, the pipe and the locked file follow the same order.
    cases.push_back ({ "Huge", {}, "too large" });
    ASSERT_TRUE (bass.getChildFile ("Folder.kelvopreset").createDirectory().wasOk());
    cases.push_back ({ "Folder", {}, "folder" });
    // Opening a FIFO for reading blocks until a writer appears, so the library has to look at the
    // file type first, or this test would hang.
    ASSERT_EQ (::mkfifo (bass.getChildFile ("Pipe.kelvopreset").getFullPathName().toRawUTF8(), 0600), 0);
    cases.push_back ({ "Pipe", {}, "FIFO" });

    const bool root_ = runningAsRoot();
    if (! root_)
    {
        const auto locked = bass.getChildFile ("Locked.kelvopreset");
        // The content is a valid preset, so the missing read permission is the one thing that can
        // make this entry unreadable.
        locked.replaceWithText (good.replace ("name=\"Good\"", "name=\"Locked\""));
        ::chmod (locked.getFullPathName().toRawUTF8(), 0);
        cases.push_back ({ "Locked", {}, "cannot be read" });
    }
    else
    {
        std::cout << "[ note ] running as root: the no-read-permission case is skipped, root reads any file\n";
    }

    // Sizes and times are recorded before the library first looks at the folder and compared after
    // the last save, so a change made by any call in between is noticed.
    std::map<juce::File, juce::int64> sizes;
    std::map<juce::File, juce::Time> times;
    for (auto& f : allFiles())
        sizes[f] = f.getSize(), times[f] = f.getLastModificationTime();

    const auto entries = library->list();
    // One entry per case: 20 in all, or 19 as root, where the locked file is left out.
    ASSERT_EQ (entries.size(), cases.size());
    for (const auto& c : cases)
    {
        const auto file = bass.getChildFile (c.fileName + ".kelvopreset");
        const auto entry = std::find_if (entries.begin(), entries.end(), [&] (auto& e)
                                         { return e.file == file; });
        ASSERT_NE (entry, entries.end()) << c.fileName;
        EXPECT_FALSE (entry->isReadable()) << c.fileName;
        EXPECT_TRUE (entry->error.containsIgnoreCase (c.reason)) << c.fileName << ": " << entry->error;
        // Name and category of an unreadable entry come from its path. The "Newer format" file
        // says name="Good" inside, yet it is listed under its file name.
        EXPECT_EQ (entry->category, "Bass") << c.fileName;
        EXPECT_EQ (entry->name, c.fileName) << c.fileName;

        // An unreadable entry refuses all three operations, export included, so the library does
        // not pass on a file it could not check.
        EXPECT_TRUE (library->remove (*entry).failed()) << c.fileName;
        EXPECT_TRUE (library->rename (*entry, "Other", "Bass").result.failed()) << c.fileName;
        EXPECT_TRUE (library->exportTo (*entry, folder.getChildFile ("out.kelvopreset")).failed()) << c.fileName;
    }

    // Saving presets with the same names writes files of their own.
    for (const auto& c : cases)
        ASSERT_TRUE (library->save (presetNamed (c.fileName, "Bass"), false).result.wasOk()) << c.fileName;

    // The saves just made used the same names as the bad files, so unchanged sizes and times show
    // that the new presets went to other file names.
    for (auto& [f, size] : sizes)
    {
        EXPECT_TRUE (f.exists()) << f.getFullPathName();
        EXPECT_EQ (f.getSize(), size) << f.getFullPathName();
        EXPECT_EQ (f.getLastModificationTime(), times[f]) << f.getFullPathName();
    }
    EXPECT_TRUE (bass.getChildFile ("Folder.kelvopreset").isDirectory());
    EXPECT_FALSE (folder.getChildFile ("out.kelvopreset").exists());
}

TEST_F (Library, renameMovesThePresetAndRefusesATakenName)
{
    ASSERT_TRUE (library->save (presetNamed ("One", "Bass"), false).result.wasOk());
    ASSERT_TRUE (library->save (presetNamed ("Two", "Bass"), false).result.wasOk());

    // "two" clashes with "Two" because case is ignored, and the refused rename must leave the
    // source where it was.
    const auto taken = library->rename (*library->find ("One", "Bass"), "two", "Bass");
    EXPECT_TRUE (taken.nameTaken);
    EXPECT_TRUE (library->find ("One", "Bass").has_value());

    // Changes name and category at once, and Lead has no folder yet, so rename has to create it.
    const auto moved = library->rename (*library->find ("One", "Bass"), "Uno", "Lead");
    ASSERT_TRUE (moved.result.wasOk()) << moved.result.getErrorMessage();
    EXPECT_FALSE (library->find ("One", "Bass").has_value());
    ASSERT_TRUE (library->find ("Uno", "Lead").has_value());
    EXPECT_EQ (library->find ("Uno", "Lead")->author, "Ann Example");
    // Two and Uno remain; a third entry would mean the old file was left behind.
    EXPECT_EQ (library->list().size(), 2u);
}

TEST_F (Library, deleteMovesToTheTrashWhenThereIsOneAndDeletesOtherwise)
{
    ASSERT_TRUE (library->save (presetNamed ("Gone", "Bass"), false).result.wasOk());
    ASSERT_TRUE (library->remove (*library->find ("Gone", "Bass")).wasOk());
    EXPECT_TRUE (library->list().empty());
    // The search covers the whole temporary folder, so a preset moved elsewhere instead of deleted
    // would be found.
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, true, "*.kelvopreset").isEmpty()) << "no trash: deleted";

    // HOME points at the temporary folder, so creating this path gives the current user a trash
    // folder. Its presence is what switches remove from deleting to moving.
    const auto trash = folder.getChildFile (".local/share/Trash/files");
    ASSERT_TRUE (trash.createDirectory().wasOk());
    ASSERT_TRUE (library->save (presetNamed ("Trashed", "Bass"), false).result.wasOk());
    ASSERT_TRUE (library->remove (*library->find ("Trashed", "Bass")).wasOk());
    EXPECT_TRUE (library->list().empty());
    // Only the number of files is checked, because the name inside the trash is not part of the
    // library's promise.
    EXPECT_EQ (trash.findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST_F (Library, importCopiesPresetsAndStateFilesInAndExportWritesACopy)
{
    // A preset from elsewhere, whose name is already taken here.
    ASSERT_TRUE (library->save (presetNamed ("Shared", "Lead"), false).result.wasOk());
    const auto outside = folder.getChildFile ("download.kelvopreset");
    outside.replaceWithText (kelvo::presetfile::toText (presetNamed ("Shared", "Lead", 0.6f)));
    // An import does not fail on a taken name as save does; it picks the next unused one, here
    // "Shared 2".
    const auto imported = library->importFile (outside);
    ASSERT_TRUE (imported.result.wasOk()) << imported.result.getErrorMessage();
    EXPECT_TRUE (library->find ("Shared 2", "Lead").has_value());
    EXPECT_TRUE (outside.existsAsFile());

    // A state file as the standalone saves it.
    juce::MemoryBlock block;
    // JUCE wraps the XML in a binary block with a header, so this file is not plain text and
    // import must recognise both forms.
    juce::AudioProcessor::copyXmlToBinary (presetNamed ("x", "y").sound, block);
    const auto stateFile = folder.getChildFile ("my sound.state");
    stateFile.replaceWithData (block.getData(), block.getSize());
    ASSERT_TRUE (library->importFile (stateFile).result.wasOk());
    // A state holds a sound but no name or category, so the name comes from the file and the
    // category is the fixed "Imported".
    EXPECT_TRUE (library->find ("my sound", "Imported").has_value());

    const auto junk = folder.getChildFile ("junk.kelvopreset");
    junk.replaceWithText ("junk");
    const auto refused = library->importFile (junk);
    EXPECT_TRUE (refused.result.failed());
    // The message begins with the file's name, so a user who picked several files can tell which
    // one was refused.
    EXPECT_TRUE (refused.result.getErrorMessage().startsWith ("Cannot import junk.kelvopreset")) << refused.result.getErrorMessage();

    const auto exported = folder.getChildFile ("export.kelvopreset");
    ASSERT_TRUE (library->exportTo (*library->find ("Shared", "Lead"), exported).wasOk());
    const auto read = kelvo::presetfile::read (exported);
    ASSERT_TRUE (read.preset.has_value());
    EXPECT_EQ (read.preset->name, "Shared");
}

// A category folder that is a link to somewhere else is not written through.
TEST_F (Library, neverWritesThroughALinkOutOfTheLibrary)
{
    const auto elsewhere = folder.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    ASSERT_TRUE (root.createDirectory().wasOk());
    // createSymbolicLink is called on the target and given the place of the link, so Presets/Bass
    // now leads to the folder outside the root.
    ASSERT_TRUE (elsewhere.createSymbolicLink (root.getChildFile ("Bass"), true));

    const auto saved = library->save (presetNamed ("Sneaky", "Bass"), false);
    EXPECT_TRUE (saved.result.failed()) << saved.file.getFullPathName() << " " << root.getChildFile ("Bass").isSymbolicLink();
    // The returned failure is not enough: a save that wrote first and complained afterwards would
    // leave a file here.
    EXPECT_TRUE (elsewhere.findChildFiles (juce::File::findFiles, true).isEmpty());
}

// One bad file (a FIFO, a file that crashed the old parser, a huge one)
// costs its own entry and nothing more: the good preset beside it lists,
// and is found by name, the file named after it first.
TEST_F (Library, theWorstFileDoesNotTakeTheLibraryWithIt)
{
    ASSERT_TRUE (library->save (presetNamed ("Keeper", "Bass"), false).result.wasOk());
    const auto bass = root.getChildFile ("Bass");
    ASSERT_EQ (::mkfifo (bass.getChildFile ("Pipe.kelvopreset").getFullPathName().toRawUTF8(), 0600), 0);
    // The entity refers to itself, so a parser that expanded it would not come to an end.
    bass.getChildFile ("Bomb.kelvopreset").replaceWithText ("<!DOCTYPE a [<!ENTITY a \"x&a;\">]><a>&a;</a>");
    // /dev/zero reports a size of 0 yet supplies bytes without end, so a limit on the reported
    // size cannot stop a read of it.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (bass.getChildFile ("Zero.kelvopreset"), true));
    // Copied in by hand under another file name.
    const auto copied = bass.getChildFile ("copy of something.kelvopreset");
    copied.replaceWithText (kelvo::presetfile::toText (presetNamed ("Hand Copied", "Bass")));

    const auto entries = library->list();
    // Keeper, the pipe, the entity file, the link and the hand-copied preset; the first and the
    // last are the two readable ones.
    ASSERT_EQ (entries.size(), 5u);
    int readable = 0;
    for (const auto& entry : entries)
        readable += entry.isReadable() ? 1 : 0;
    EXPECT_EQ (readable, 2);

    // Both the name and the category are given in lower case, so find must ignore case in each of
    // them.
    const auto keeper = library->find ("keeper", "bass");
    ASSERT_TRUE (keeper.has_value());
    EXPECT_EQ (keeper->name, "Keeper");
    ASSERT_EQ (library->findByName ("Keeper").size(), 1u);
    const auto byHand = library->findByName ("Hand Copied");
    ASSERT_EQ (byHand.size(), 1u);
    // The file name says nothing about the preset inside, so this match depends on the name read
    // from the file's content.
    EXPECT_EQ (byHand.front().file, copied);
    // The pipe is listed under its file name, but a search by name must not offer an entry that
    // cannot be loaded.
    EXPECT_TRUE (library->findByName ("Pipe").empty());
}

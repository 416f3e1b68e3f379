#pragma once

#include "../params/ParamTable.h"
#include "ExpressionMenu.h"
#include "JuceCompat.h"
#include "MidiLearnMenu.h"
#include "MpeMenu.h"
#include "PatchOverlay.h"
#include "PatchRules.h"
#include "PresetBar.h"
#include "RackLayout.h"
#include "RackModules.h"
#include "TuningMenu.h"
#include "VantoLook.h"
#include "ZoomMenu.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <utility>
#include <vector>

class VantoProcessor;

// The plug-in's window: a two-row rack of modules laid out once in a fixed
// 1180 x 842 design space and scaled to the window by a single transform.
// Everything it shows of the processor crosses threads through the
// parameters' atomics, outputLevel, currentProgram and the expression
// settings' revision.
class VantoEditor : public juce::AudioProcessorEditor, public juce::FileDragAndDropTarget, private juce::Timer
{
public:
    static constexpr int kDesignWidth = 1180;
    static constexpr int kDesignHeight = 842;

    explicit VantoEditor (VantoProcessor& p);
    ~VantoEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Scala files dropped on the window load as the tuning.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // One parameter's control: a knob with its value text for a continuous
    // parameter, a selector for a choice, both with the name above.
    class Control : public juce::Component
    {
    public:
        Control (juce::AudioProcessorValueTreeState& state, const kelvo::ParamInfo& row);
        ~Control() override;

        void resized() override;

        bool isKnob() const { return info.choices == nullptr; }

        const kelvo::ParamInfo& info;
        juce::Label nameLabel;
        juce::Label valueLabel;
        juce::Slider knob;
        juce::ComboBox box;
        juce::RangedAudioParameter* param = nullptr;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> boxAttachment;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Control)
    };

    // A section of the parameter table and the rack module showing it.
    struct Section
    {
        juce::String name;
        const RackModule* module = nullptr;
        std::vector<Control*> controls; // not owning, table order
        juce::Rectangle<int> bounds;    // design units; empty until the layout
    };

    // Texts painted on the panel, by section name and by cable ends.
    static juce::String moduleTitle (const juce::String& sectionName);
    static juce::String moduleSubtitle (const juce::String& sectionName);
    static juce::String cableLegendText (int source, int dest);

    // Alpha of the level lamp for an output peak level.
    static float lampAlpha (float level);

    VantoProcessor& processor;
    VantoLook look;
    juce::Component content;
    juce::OwnedArray<Control> controls;
    std::vector<Section> sections;
    juce::ComboBox presetBox;
    juce::TextButton prevButton{ "<" };
    juce::TextButton nextButton{ ">" };
    juce::MidiKeyboardComponent keyboard;
    juce::TooltipWindow tooltips;
    PatchOverlay overlay;
    PresetBar presetBar{ processor, presetBox, prevButton, nextButton };
    TuningMenu tuningMenu;
    ZoomMenu zoomMenu;
    MpeMenu mpeMenu;
    ExpressionMenu expressionMenu;
    MidiLearnMenu learnMenu;
    // The values the timer and the painting read, found once, so that a
    // tick builds no strings.
    std::array<std::atomic<float>*, kelvo::kNumCables> cableSources{}, cableDests{};
    struct EnableRule
    {
        juce::Component* target;
        std::atomic<float>* first;
        std::atomic<float>* second; // nullptr: enabled while `first` is off
    };
    std::vector<EnableRule> enableRules;
    // The panel as no value changes it (rack, rails, modules, screws, texts),
    // painted once per size; paint() draws it and then the lamp and legends.
    juce::Image panelCache;
    uint32_t lastLearnRevision = 0;
    uint32_t lastTuningRevision = 0;
    uint32_t lastExpressionRevision = 0;
    bool expressionGesture = false; // an amount is being dragged
    // Not a revision the notice can have at first, so a message posted
    // before the editor opened is shown when it does.
    uint32_t lastNoticeRevision = ~0u;
    std::vector<juce::Rectangle<int>> cableRows;
    std::array<std::pair<float, float>, kelvo::kNumCables> lastCables{};
    float lastLevel = 0.0f;
    static constexpr const int (&rowTop)[2] = rack::kRowTop;

private:
    // A control on the lower rail and its width; the rail shows them left
    // to right in this order.
    struct RailItem
    {
        juce::Component* component;
        int width;
    };
    std::vector<RailItem> lowerRailItems();

    void addControls();
    void addRailItems();
    void addKeyboard();
    void addPatchOverlay();
    void makeResizable (int savedWidth);
    void layoutContent();
    void placeRailItems();
    void placeModule (const RackModule& module);
    void placeControls (const Section& section);
    void placeJacks (const Section& section);
    void placeCables (const Section& section);
    float rawValue (const char* id) const;
    void setValue (const char* id, float value);
    PatchRules::Cables currentCables() const;
    void applyCableChange (const std::optional<PatchRules::Change>& change);
    void showLearnedControllers();
    void showStateNotice();
    void zoomTo (float scale);
    void connectExpression();
    void changeExpression (const kelvo::ExpressionSettings& settings);
    void showExpression();
    void findLiveValues();
    void paintPanel (juce::Graphics& g);
    void paintLive (juce::Graphics& g);
    juce::Rectangle<float> lampBounds() const;
    void repaintDesignArea (juce::Rectangle<float> area);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantoEditor)
};

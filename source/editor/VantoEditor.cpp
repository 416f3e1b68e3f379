#include "VantoEditor.h"

#include "../params/PatchPoints.h"
#include "../processor/VantoProcessor.h"
#include "Palette.h"
#include "PanelPainting.h"
#include "RackLayout.h"

#include <cmath>

namespace
{
// Rail items are 22 units high, 4 below their rail's top; the lower rail's
// items start at x = 290, after its name, 10 units apart.
constexpr int kRailItemHeight = 22;
constexpr int kRailItemDrop = 4;
constexpr int kLowerRailItemsLeft = 290;
constexpr int kLowerRailItemGap = 10;
// The keyboard's 50 white keys (notes 24 to 108) fill the rack's interior.
constexpr int kWhiteKeys = 50;

// The jacks on a section's panel: its sources, then its destinations.
std::vector<PatchOverlay::Jack> jacksOn (const juce::String& section)
{
    std::vector<PatchOverlay::Jack> jacks;
    for (int s = 1; s < kelvo::kNumPatchPoints; ++s)
        if (section == kelvo::patchSource (s).section)
            jacks.push_back ({ true, s, {}, kelvo::patchSource (s).jackLabel });
    for (int d = 1; d < kelvo::kNumPatchPoints; ++d)
        if (section == kelvo::patchDest (d).section)
            jacks.push_back ({ false, d, {}, kelvo::patchDest (d).jackLabel });
    return jacks;
}
} // namespace

//==============================================================================
VantoEditor::Control::Control (juce::AudioProcessorValueTreeState& state, const kelvo::ParamInfo& row)
    : info (row)
{
    nameLabel.setText (info.name, juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setFont (juce::FontOptions (9.5f, juce::Font::bold));
    nameLabel.setColour (juce::Label::textColourId, colours::text);
    addAndMakeVisible (nameLabel);

    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setFont (juce::FontOptions (9.0f));
    valueLabel.setColour (juce::Label::textColourId, colours::text.withAlpha ((juce::uint8) 0xbf));

    if (isKnob())
    {
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setTooltip (info.tooltip);
        knob.setDoubleClickReturnValue (true, info.def);
        addAndMakeVisible (knob);
        addAndMakeVisible (valueLabel);

        knobAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, info.id, knob);
        param = state.getParameter (info.id);

        // The attachment moves the knob on host automation too, so the text
        // follows every change, not only drags.
        knob.onValueChange = [this]
        {
            if (param != nullptr)
                valueLabel.setText (param->getCurrentValueAsText(), juce::dontSendNotification);
        };
        if (param != nullptr)
            valueLabel.setText (param->getCurrentValueAsText(), juce::dontSendNotification);
    }
    else
    {
        int itemId = 1;
        for (const auto& choice : juce::StringArray::fromTokens (info.choices, "|", ""))
            box.addItem (choice, itemId++);
        box.setTooltip (info.tooltip);
        addAndMakeVisible (box);
        boxAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, info.id, box);
    }
}

VantoEditor::Control::~Control() = default;

void VantoEditor::Control::resized()
{
    const int w = getWidth(), h = getHeight();
    const int labelH = juce::jmin (h, 14);
    const int rest = h - labelH;

    nameLabel.setBounds (0, 0, w, labelH);

    if (! isKnob())
    {
        box.setBounds (3, labelH + (rest - 20) / 2 - 4, w - 6, 20);
        return;
    }

    const int valueH = juce::jmin (rest, 11);
    valueLabel.setBounds (0, h - valueH, w, valueH);
    knob.setBounds (0, labelH, w, rest - valueH);
}

//==============================================================================
VantoEditor::VantoEditor (VantoProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , keyboard (p.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard)
    , tooltips (this, 600)
    , tuningMenu (p.tuning)
    , learnMenu (p.midiLearn)
{
    // Read before anything below resizes the window and records its width.
    const int savedWidth = processor.editorWidth.load();

    setLookAndFeel (&look);
    content.setLookAndFeel (&look);
    addAndMakeVisible (content);

    addControls();
    addRailItems();
    addKeyboard();
    addPatchOverlay();
    findLiveValues();
    content.addAndMakeVisible (presetBar);
    addKeyListener (&presetBar);
    setWantsKeyboardFocus (true);

    layoutContent();
    makeResizable (savedWidth);

    startTimerHz (30);
}

VantoEditor::~VantoEditor()
{
    stopTimer();
    removeKeyListener (&presetBar);
    setLookAndFeel (nullptr);
    content.setLookAndFeel (nullptr);
}

// One control per parameter row, each in the section its row names.
void VantoEditor::addControls()
{
    const auto* names = kelvo::sectionOrder();
    for (int i = 0; i < kelvo::kNumSections; ++i)
    {
        jassert (findRackModule (names[i]) != nullptr);
        sections.push_back ({ names[i], findRackModule (names[i]), {}, {} });
    }

    const auto* table = kelvo::paramTable();
    for (int row = 0; row < kelvo::kNumParams; ++row)
    {
        auto* control = controls.add (new Control (processor.apvts, table[row]));
        content.addAndMakeVisible (control);
        learnMenu.attach (control->isKnob() ? static_cast<juce::Component&> (control->knob) : control->box, row);
        for (auto& section : sections)
            if (section.name == table[row].section)
                section.controls.push_back (control);
    }
    showLearnedControllers();
}

std::vector<VantoEditor::RailItem> VantoEditor::lowerRailItems()
{
    return { { &tuningMenu, 200 }, { &zoomMenu, 90 }, { &mpeMenu, 230 }, { &expressionMenu, 190 } };
}

void VantoEditor::addRailItems()
{
    content.addAndMakeVisible (presetBox);
    content.addAndMakeVisible (prevButton);
    content.addAndMakeVisible (nextButton);
    for (const auto& item : lowerRailItems())
        content.addAndMakeVisible (item.component);

    zoomMenu.onZoom = [this] (float scale)
    { zoomTo (scale); };
    lastTuningRevision = processor.tuning.revision();
    connectExpression();
}

// Both expression items show the processor's settings and change them
// through changeExpression.
void VantoEditor::connectExpression()
{
    const auto settings = [this]
    { return processor.expression.get(); };
    const auto change = [this] (const kelvo::ExpressionSettings& changed)
    { changeExpression (changed); };
    mpeMenu.getSettings = expressionMenu.getSettings = settings;
    mpeMenu.onChange = expressionMenu.onChange = change;
    mpeMenu.onEditRoutes = [this]
    { expressionMenu.openPanel(); };
    expressionMenu.onGestureStart = [this]
    {
        processor.session.history.beginGesture();
        expressionGesture = true;
    };
    expressionMenu.onGestureEnd = [this]
    {
        expressionGesture = false;
        processor.session.history.endGesture();
    };
    showExpression();
}

// A choice is one step of the edit history; the changes of a drag make
// one step together.
void VantoEditor::changeExpression (const kelvo::ExpressionSettings& settings)
{
    if (expressionGesture)
        processor.expression.set (settings);
    else
        processor.session.history.record ("Expression", [this, &settings]
                                          { processor.expression.set (settings); });
    showExpression();
}

// Also when a controller's configuration message or a restored state
// changed the settings.
void VantoEditor::showExpression()
{
    lastExpressionRevision = processor.expression.revision();
    mpeMenu.refresh();
    expressionMenu.refresh();
}

void VantoEditor::addKeyboard()
{
    keyboard.setAvailableRange (24, 108);
    keyboard.setLowestVisibleKey (36);
    const std::pair<int, juce::Colour> keyboardColours[] = {
        { juce::MidiKeyboardComponent::keyDownOverlayColourId, juce::Colour (0xcc7d8086u) },
        { juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, colours::violet.withAlpha ((juce::uint8) 0x4c) },
        { juce::MidiKeyboardComponent::shadowColourId, juce::Colours::transparentBlack },
        { juce::MidiKeyboardComponent::keySeparatorLineColourId, colours::bg },
        { juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour (0xfff4f5f6u) },
        { juce::MidiKeyboardComponent::blackNoteColourId, juce::Colour (0xff1a1820u) },
    };
    for (const auto& [id, colour] : keyboardColours)
        keyboard.setColour (id, colour);
    content.addAndMakeVisible (keyboard);
}

// The overlay draws and hit-tests the jacks; the cables it shows and edits
// are the parameters, changed as the patching rules say.
void VantoEditor::addPatchOverlay()
{
    overlay.getSource = [this] (int k)
    { return (int) cableSources[(size_t) k]->load(); };
    overlay.getDest = [this] (int k)
    { return (int) cableDests[(size_t) k]->load(); };
    overlay.connect = [this] (int s, int d)
    { applyCableChange (PatchRules (currentCables()).connect (s, d)); };
    overlay.unplug = [this] (int d)
    { applyCableChange (PatchRules (currentCables()).unplug (d)); };
    content.addAndMakeVisible (overlay);
}

// Any size between half and double the design size, at its aspect ratio.
void VantoEditor::makeResizable (int savedWidth)
{
    setResizable (true, true);
    setResizeLimits (kDesignWidth / 2, kDesignHeight / 2, kDesignWidth * 2, kDesignHeight * 2);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio ((double) kDesignWidth / (double) kDesignHeight);
    zoomTo (savedWidth > 0 ? (float) savedWidth / (float) kDesignWidth : 1.0f);
}

float VantoEditor::rawValue (const char* id) const
{
    if (auto* value = processor.apvts.getRawParameterValue (id))
        return value->load();
    return 0.0f;
}

// One gesture per change, so that hosts record it and the edit history
// takes a cable's parameters together as one step.
void VantoEditor::setValue (const char* id, float value)
{
    if (auto* parameter = processor.apvts.getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        parameter->endChangeGesture();
    }
}

PatchRules::Cables VantoEditor::currentCables() const
{
    PatchRules::Cables cables;
    for (int k = 0; k < kelvo::kNumCables; ++k)
    {
        cables[(size_t) k].source = (int) cableSources[(size_t) k]->load();
        cables[(size_t) k].dest = (int) cableDests[(size_t) k]->load();
        cables[(size_t) k].amount = rawValue (kelvo::paramTable()[kelvo::param::cableAmount (k)].id);
    }
    return cables;
}

void VantoEditor::applyCableChange (const std::optional<PatchRules::Change>& change)
{
    if (! change)
        return;

    const auto* table = kelvo::paramTable();
    setValue (table[kelvo::param::cableSource (change->cable)].id, (float) change->source);
    setValue (table[kelvo::param::cableDest (change->cable)].id, (float) change->dest);
    if (change->amount)
        setValue (table[kelvo::param::cableAmount (change->cable)].id, *change->amount);
}

//==============================================================================
void VantoEditor::layoutContent()
{
    content.setBounds (0, 0, kDesignWidth, kDesignHeight);
    placeRailItems();

    overlay.jacks.clear();
    for (const auto& module : kRackModules)
        placeModule (module);
    overlay.setBounds (0, 0, kDesignWidth, kDesignHeight);
    overlay.toFront (false);

    keyboard.setBounds (rack::kInset, rack::kKeyboardTop, rack::kInteriorWidth, rack::kKeyboardHeight);
    keyboard.setKeyWidth ((float) rack::kInteriorWidth / (float) kWhiteKeys);
}

void VantoEditor::placeRailItems()
{
    const int topY = rack::kInset + kRailItemDrop;
    presetBox.setBounds (530, topY, 240, kRailItemHeight);
    prevButton.setBounds (presetBox.getX() - 28, topY, 24, kRailItemHeight);
    nextButton.setBounds (presetBox.getRight() + 4, topY, 24, kRailItemHeight);
    presetBar.layoutAround (presetBox.getBounds());

    int x = kLowerRailItemsLeft;
    for (const auto& item : lowerRailItems())
    {
        item.component->setBounds (x, rack::kLowerRailTop + kRailItemDrop, item.width, kRailItemHeight);
        x += item.width + kLowerRailItemGap;
    }
}

void VantoEditor::placeModule (const RackModule& module)
{
    for (auto& section : sections)
    {
        if (section.module != &module)
            continue;

        section.bounds = rack::moduleBounds (module);
        if (module.holdsCables)
            placeCables (section);
        else
        {
            placeControls (section);
            placeJacks (section);
        }
    }
}

void VantoEditor::placeControls (const Section& section)
{
    const auto cells = rack::controlCells (section.bounds, (int) section.controls.size());
    for (size_t i = 0; i < cells.size(); ++i)
        section.controls[i]->setBounds (cells[i]);
}

void VantoEditor::placeJacks (const Section& section)
{
    auto jacks = jacksOn (section.name);
    const auto centres = rack::jackCentres (section.bounds, (int) jacks.size());
    for (size_t j = 0; j < jacks.size(); ++j)
    {
        jacks[j].pos = centres[j];
        overlay.jacks.push_back (jacks[j]);
    }
}

// Only the amount knobs show: the cable's ends are edited at the jacks, and
// their selectors stay attached while hidden so that they keep following
// their parameters.
void VantoEditor::placeCables (const Section& section)
{
    const auto rows = rack::cableRows (section.bounds);
    cableRows.assign ((size_t) kelvo::kNumCables, {});
    for (int c = 0; c < kelvo::kNumCables; ++c)
    {
        controls[kelvo::param::cableSource (c)]->setVisible (false);
        controls[kelvo::param::cableDest (c)]->setVisible (false);
        controls[kelvo::param::cableAmount (c)]->setBounds (rows[(size_t) c].amountKnob);
        cableRows[(size_t) c] = rows[(size_t) c].area;
    }
}

void VantoEditor::findLiveValues()
{
    const auto value = [this] (const juce::String& id)
    {
        auto* raw = processor.apvts.getRawParameterValue (id);
        jassert (raw != nullptr);
        return raw;
    };
    for (int c = 0; c < kelvo::kNumCables; ++c)
    {
        cableSources[(size_t) c] = value (kelvo::paramTable()[kelvo::param::cableSource (c)].id);
        cableDests[(size_t) c] = value (kelvo::paramTable()[kelvo::param::cableDest (c)].id);
    }

    // A free-running rate knob is off while its LFO is synced; a cable's
    // amount is off while the cable is not patched.
    for (auto* control : controls)
    {
        const juce::String id (control->info.id);
        if (id == "l1rate" || id == "l2rate")
            enableRules.push_back ({ &control->knob, value (id.replace ("rate", "sync")), nullptr });
        else if (id.endsWith ("amt"))
            enableRules.push_back ({ &control->knob, value (id.replace ("amt", "src")), value (id.replace ("amt", "dst")) });
    }
}

void VantoEditor::zoomTo (float scale)
{
    setSize (juce::roundToInt (kDesignWidth * scale), juce::roundToInt (kDesignHeight * scale));
}

void VantoEditor::resized()
{
    const float scale = (float) getWidth() / (float) kDesignWidth;
    content.setTransform (juce::AffineTransform::scale (scale));
    zoomMenu.showScale (scale);
    processor.editorWidth.store (getWidth());
}

//==============================================================================
juce::String VantoEditor::moduleTitle (const juce::String& sectionName)
{
    const auto* module = findRackModule (sectionName);
    return module == nullptr ? sectionName : module->number + juce::String ("  ") + sectionName;
}

juce::String VantoEditor::moduleSubtitle (const juce::String& sectionName)
{
    const auto* module = findRackModule (sectionName);
    return module == nullptr ? juce::String() : juce::String (module->subtitle);
}

juce::String VantoEditor::cableLegendText (int source, int dest)
{
    if (source <= 0 || dest <= 0)
        return "free";

    const int s = juce::jmin (source, kelvo::kNumPatchPoints - 1);
    const int d = juce::jmin (dest, kelvo::kNumPatchPoints - 1);
    return juce::String (kelvo::patchSource (s).legend()) + "\n> " + kelvo::patchDest (d).legend();
}

float VantoEditor::lampAlpha (float level)
{
    // Glows at 20 % in silence, fully from a peak of 0.5 up.
    return juce::jmin (2.0f * level, 1.0f) * 0.8f + 0.2f;
}

void VantoEditor::paint (juce::Graphics& g)
{
    // The panel comes from its image, painted at the display's pixel scale.
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int width = juce::roundToInt ((float) getWidth() * pixelScale);
    const int height = juce::roundToInt ((float) getHeight() * pixelScale);
    if (width <= 0 || height <= 0)
        return;
    if (panelCache.getWidth() != width || panelCache.getHeight() != height)
    {
        panelCache = juce::Image (juce::Image::RGB, width, height, false);
        juce::Graphics panel (panelCache);
        panel.addTransform (juce::AffineTransform::scale (pixelScale));
        paintPanel (panel);
    }
    g.drawImageTransformed (panelCache, juce::AffineTransform::scale (1.0f / pixelScale));

    g.addTransform (juce::AffineTransform::scale ((float) getWidth() / (float) kDesignWidth));
    paintLive (g);
}

juce::Rectangle<float> VantoEditor::lampBounds() const
{
    return { (float) prevButton.getX() - 22.0f, 25.0f, 8.0f, 8.0f };
}

void VantoEditor::repaintDesignArea (juce::Rectangle<float> area)
{
    repaint (area.expanded (1.0f).transformedBy (content.getTransform()).getSmallestIntegerContainer());
}

// What values change: the level lamp and the cable legends.
void VantoEditor::paintLive (juce::Graphics& g)
{
    g.setColour (colours::accent.withAlpha (lampAlpha (lastLevel)));
    g.fillEllipse (lampBounds());

    for (int c = 0; c < kelvo::kNumCables && c < (int) cableRows.size(); ++c)
    {
        const auto area = panel::cableLegendArea (cableRows[(size_t) c]);
        if (! g.clipRegionIntersects (area.toNearestInt()))
            continue;

        const int src = (int) cableSources[(size_t) c]->load();
        const int dst = (int) cableDests[(size_t) c]->load();
        panel::paintCableLegend (g, area, src > 0 && dst > 0 ? cableLegendText (src, dst) : juce::String());
    }
}

void VantoEditor::paintPanel (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff050506u));
    g.addTransform (juce::AffineTransform::scale ((float) getWidth() / (float) kDesignWidth));

    panel::paintFrame (g);
    panel::paintRail (g, (float) rack::kInset, true);
    panel::paintRail (g, (float) rack::kLowerRailTop, false);
    panel::paintMiddleRail (g, (float) rack::kMiddleRailTop);

    for (const auto& section : sections)
    {
        const bool hasJackField = section.module == nullptr || ! section.module->holdsCables;
        panel::paintModuleFace (g, section.bounds, moduleTitle (section.name), moduleSubtitle (section.name), hasJackField);
    }
    for (int c = 0; c < (int) cableRows.size(); ++c)
        panel::paintCableSocket (g, cableRows[(size_t) c], cableColour (c));
}

//==============================================================================
bool VantoEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& file : files)
        if (ProcessorTuning::isTuningFile (file))
            return true;
    return false;
}

void VantoEditor::filesDropped (const juce::StringArray& files, int, int)
{
    tuningMenu.loadFiles (files);
}

void VantoEditor::showLearnedControllers()
{
    lastLearnRevision = processor.midiLearn.revision();
    for (int row = 0; row < controls.size(); ++row)
    {
        auto* control = controls[row];
        const auto tooltip = MidiLearnMenu::tooltipWith (control->info.tooltip, processor.midiLearn.sourceOf (row));
        (control->isKnob() ? static_cast<juce::SettableTooltipClient&> (control->knob) : control->box).setTooltip (tooltip);
    }
}

void VantoEditor::showStateNotice()
{
    lastNoticeRevision = processor.stateNotice.revision();
    if (const auto message = processor.stateNotice.take(); message.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "The saved state was not fully restored",
                                                message, {}, this);
}

void VantoEditor::timerCallback()
{
    if (processor.stateNotice.revision() != lastNoticeRevision)
        showStateNotice();

    // A state restored while the editor is open may bring another size.
    if (const int width = processor.editorWidth.load(); width > 0 && width != getWidth())
        zoomTo ((float) width / (float) kDesignWidth);

    if (processor.midiLearn.revision() != lastLearnRevision)
        showLearnedControllers();
    if (processor.tuning.revision() != lastTuningRevision)
    {
        lastTuningRevision = processor.tuning.revision();
        tuningMenu.refresh();
    }

    if (processor.expression.revision() != lastExpressionRevision)
        showExpression();

    const float level = processor.outputLevel.load();
    if (std::abs (level - lastLevel) > 0.01f)
    {
        lastLevel = level;
        repaintDesignArea (lampBounds());
    }

    // The overlay spans the panel, so its repaint also repaints the legends.
    bool changed = false;
    for (int c = 0; c < kelvo::kNumCables; ++c)
    {
        const std::pair<float, float> now{ cableSources[(size_t) c]->load(), cableDests[(size_t) c]->load() };
        if (now != lastCables[(size_t) c])
        {
            lastCables[(size_t) c] = now;
            changed = true;
        }
    }
    if (changed)
        overlay.repaint();

    presetBar.refresh();

    for (const auto& rule : enableRules)
    {
        const bool enabled = rule.second == nullptr ? rule.first->load() < 0.5f
                                                    : rule.first->load() > 0.5f && rule.second->load() > 0.5f;
        if (rule.target->isEnabled() != enabled)
            rule.target->setEnabled (enabled);
    }
}

#include "VantoEditor.h"

#include "../params/PatchPoints.h"
#include "../presets/Presets.h"
#include "../processor/VantoProcessor.h"
#include "Palette.h"

#include <cmath>
#include <map>

namespace
{
const juce::String kFontName{ "Helvetica Neue" };

juce::FontOptions panelFont (float height, int style, float kerning = 0.0f)
{
    return juce::FontOptions (kFontName, height, style).withKerningFactor (kerning);
}

void fillCircle (juce::Graphics& g, float cx, float cy, float diameter)
{
    g.fillEllipse (cx - diameter / 2.0f, cy - diameter / 2.0f, diameter, diameter);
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

    const auto* names = kelvo::sectionOrder();
    for (int i = 0; i < kelvo::kNumSections; ++i)
        sections.push_back ({ names[i], {}, {} });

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

    content.addAndMakeVisible (presetBox);
    content.addAndMakeVisible (prevButton);
    content.addAndMakeVisible (nextButton);
    content.addAndMakeVisible (tuningMenu);
    content.addAndMakeVisible (zoomMenu);
    zoomMenu.onZoom = [this] (float scale)
    { zoomTo (scale); };
    showLearnedControllers();
    lastTuningRevision = processor.tuning.revision();

    keyboard.setAvailableRange (24, 108);
    keyboard.setLowestVisibleKey (36);
    keyboard.setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, juce::Colour (0xcc7d8086u));
    keyboard.setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, colours::violet.withAlpha ((juce::uint8) 0x4c));
    keyboard.setColour (juce::MidiKeyboardComponent::shadowColourId, juce::Colours::transparentBlack);
    keyboard.setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, colours::bg);
    keyboard.setColour (juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour (0xfff4f5f6u));
    keyboard.setColour (juce::MidiKeyboardComponent::blackNoteColourId, juce::Colour (0xff1a1820u));
    content.addAndMakeVisible (keyboard);

    overlay.getSource = [this] (int k)
    { return (int) cableSources[(size_t) k]->load(); };
    overlay.getDest = [this] (int k)
    { return (int) cableDests[(size_t) k]->load(); };
    overlay.connect = [this] (int s, int d)
    { applyCableChange (PatchRules (currentCables()).connect (s, d)); };
    overlay.unplug = [this] (int d)
    { applyCableChange (PatchRules (currentCables()).unplug (d)); };
    content.addAndMakeVisible (overlay);
    findLiveValues();
    content.addAndMakeVisible (presetBar);
    addKeyListener (&presetBar);
    setWantsKeyboardFocus (true);

    layoutContent();

    setResizable (true, true);
    setResizeLimits (kDesignWidth / 2, kDesignHeight / 2, kDesignWidth * 2, kDesignHeight * 2);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio ((double) kDesignWidth / (double) kDesignHeight);
    zoomTo (savedWidth > 0 ? (float) savedWidth / (float) kDesignWidth : 1.0f);

    startTimerHz (30);
}

VantoEditor::~VantoEditor()
{
    stopTimer();
    removeKeyListener (&presetBar);
    setLookAndFeel (nullptr);
    content.setLookAndFeel (nullptr);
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
    struct Entry
    {
        const char* name;
        float weight;
    };
    static const std::vector<Entry> rows[2] = {
        { { "VCO 1", 1.0f }, { "VCO 2", 1.7f }, { "MIXER", 1.25f }, { "VCF", 1.7f }, { "VCA", 1.0f }, { "OUTPUT", 1.7f } },
        { { "ENV 1", 1.5f }, { "ENV 2", 1.5f }, { "LFO 1", 1.1f }, { "LFO 2", 1.1f }, { "PATCH", 2.9f } },
    };
    content.setBounds (0, 0, kDesignWidth, kDesignHeight);
    rowTop[0] = 44;
    rowTop[1] = 392;

    presetBox.setBounds (530, 18, 240, 22);
    prevButton.setBounds (presetBox.getX() - 28, 18, 24, 22);
    nextButton.setBounds (presetBox.getRight() + 4, 18, 24, 22);
    presetBar.layoutAround (presetBox.getBounds());
    tuningMenu.setBounds (470, rowTop[1] + 322, 240, 22);
    zoomMenu.setBounds (720, rowTop[1] + 322, 100, 22);

    overlay.jacks.clear();
    cableRows.assign ((size_t) kelvo::kNumCables, {});

    const auto placeJacks = [this] (const Section& section)
    {
        std::vector<PatchOverlay::Jack> found;
        for (int s = 1; s < kelvo::kNumPatchPoints; ++s)
            if (section.name == kelvo::patchSource (s).section)
                found.push_back ({ true, s, {}, kelvo::patchSource (s).jackLabel });
        for (int d = 1; d < kelvo::kNumPatchPoints; ++d)
            if (section.name == kelvo::patchDest (d).section)
                found.push_back ({ false, d, {}, kelvo::patchDest (d).jackLabel });

        const int n = (int) found.size();
        if (n == 0)
            return;

        const auto& b = section.bounds;
        int perRow = juce::jmin ((b.getWidth() - 8) / 40, n);
        if (perRow < 2)
            perRow = 1;
        const int jackRows = (n + perRow - 1) / perRow;

        for (int j = 0; j < n; ++j)
        {
            const int row = j / perRow, col = j % perRow;
            const int m = juce::jmin (n - row * perRow, perRow);
            found[(size_t) j].pos = { (float) b.getX() + (float) (col + 1) * ((float) b.getWidth() / (float) (m + 1)),
                                      (float) (b.getY() + b.getHeight() - 40 - 38 * (jackRows - 1 - row)) };
            overlay.jacks.push_back (found[(size_t) j]);
        }
    };

    const auto gridRule = [] (const Section& section, int xi, int wi, int top)
    {
        const int n = (int) section.controls.size();
        if (n == 0)
            return;
        const int cols = (n + 2) / 3;
        const int gridRows = (n + cols - 1) / cols;
        const int colW = wi / cols;
        const int rowH = juce::jmin (162 / gridRows, 66);
        const int cellW = juce::jmin (colW, 70);
        const int x0 = xi + (colW - cellW) / 2;

        for (int i = 0; i < n; ++i)
            section.controls[(size_t) i]->setBounds (x0 + (i / gridRows) * colW, top + 44 + (i % gridRows) * rowH, cellW, rowH);
    };

    const auto patchRule = [this] (const Section& section, int xi, int wi, int top)
    {
        const int half = wi / 2;
        const int ampW = juce::jlimit (20, 72, half);
        const int rowY[4] = { top + 44, top + 105, top + 166, top + 227 };

        for (int c = 0; c < kelvo::kNumCables; ++c)
        {
            const int column = c / 4;
            const int y = rowY[c % 4];
            // Source and destination stay attached while hidden, so they
            // keep following their parameters; the jacks edit them.
            for (int part = 0; part < 3; ++part)
            {
                const size_t i = (size_t) (3 * c + part);
                if (i >= section.controls.size())
                    return;
                if (part < 2)
                    section.controls[i]->setVisible (false);
                else
                    section.controls[i]->setBounds (section.bounds.getX() + 28 + column * half, y, ampW - 20, 61);
            }
            cableRows[(size_t) c] = { xi + column * half, y, half, 61 };
        }
    };

    for (int r = 0; r < 2; ++r)
    {
        float weightSum = 0.0f;
        for (const auto& entry : rows[r])
            weightSum += entry.weight;

        const int top = rowTop[r];
        float x = 24.0f;
        for (const auto& entry : rows[r])
        {
            const float w = entry.weight * 1132.0f / weightSum;
            for (auto& section : sections)
            {
                if (section.name != entry.name)
                    continue;

                section.bounds = { juce::roundToInt (x + 1.0f), top, juce::roundToInt (w - 2.0f), 318 };
                const int xi = section.bounds.getX() + 8;
                const int wi = juce::jmax (section.bounds.getWidth() - 16, 0);

                if (section.name == "PATCH")
                    patchRule (section, xi, wi, top);
                else
                {
                    gridRule (section, xi, wi, top);
                    placeJacks (section);
                }
            }
            x += w;
        }
    }

    overlay.setBounds (0, 0, kDesignWidth, kDesignHeight);
    overlay.toFront (false);

    keyboard.setBounds (14, 764, 1152, 68);
    keyboard.setKeyWidth (1152.0f / 50.0f);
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
    static const std::map<juce::String, juce::String> code{
        { "VCO 1", "M-10" },
        { "VCO 2", "M-11" },
        { "MIXER", "M-20" },
        { "VCF", "M-30" },
        { "VCA", "M-40" },
        { "OUTPUT", "M-90" },
        { "ENV 1", "M-50" },
        { "ENV 2", "M-51" },
        { "LFO 1", "M-60" },
        { "LFO 2", "M-61" },
        { "PATCH", "M-70" },
    };
    const auto it = code.find (sectionName);
    return it == code.end() ? sectionName : it->second + "  " + sectionName;
}

juce::String VantoEditor::moduleSubtitle (const juce::String& sectionName)
{
    static const std::map<juce::String, juce::String> sub{
        { "VCO 1", "OSCILLATOR" },
        { "VCO 2", "OSCILLATOR" },
        { "MIXER", "4-CH MIXER" },
        { "VCF", "MULTIMODE FILTER" },
        { "VCA", "AMPLIFIER" },
        { "OUTPUT", "VOICE / FX" },
        { "ENV 1", "ADSR" },
        { "ENV 2", "ADSR" },
        { "LFO 1", "LOW FREQ OSC" },
        { "LFO 2", "LFO / S&H" },
        { "PATCH", "8 ATTENUATORS" },
    };
    const auto it = sub.find (sectionName);
    return it == sub.end() ? juce::String() : it->second;
}

juce::String VantoEditor::cableLegendText (int source, int dest)
{
    if (source <= 0 || dest <= 0)
        return "free";

    const int s = juce::jmin (source, kelvo::kNumPatchPoints - 1);
    const int d = juce::jmin (dest, kelvo::kNumPatchPoints - 1);
    const auto legendName = [] (const kelvo::PatchPoint& point)
    { return point.legendName != nullptr ? point.legendName : point.name; };
    return juce::String (legendName (kelvo::patchSource (s))) + "\n> " + legendName (kelvo::patchDest (d));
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
        const auto r = cableRows[(size_t) c].toFloat();
        const int src = (int) cableSources[(size_t) c]->load();
        const int dst = (int) cableDests[(size_t) c]->load();
        const juce::Rectangle<float> area (r.getX() + 74.0f, r.getY() + 2.0f, juce::jmax (r.getWidth() - 74.0f, 0.0f), 40.0f);
        if (! g.clipRegionIntersects (area.toNearestInt()))
            continue;

        g.setColour (colours::text);
        g.setFont (panelFont (8.5f, juce::Font::bold));
        if (src > 0 && dst > 0)
            g.drawFittedText (cableLegendText (src, dst), area.toNearestInt(), juce::Justification::centredLeft, 2, 0.0f);
        else
        {
            g.setColour (colours::text.withAlpha ((juce::uint8) 0x66));
            g.drawText ("free", area, juce::Justification::centredLeft, false);
        }
    }
}

void VantoEditor::paintPanel (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff050506u));
    g.addTransform (juce::AffineTransform::scale ((float) getWidth() / (float) kDesignWidth));

    const float W = (float) kDesignWidth;
    const float H = (float) (rowTop[1] + 362);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe6e7e8u), 0.0f, 0.0f, juce::Colour (0xff8d9094u), 0.0f, H, false));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 6.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    for (int y = 2; (float) y < H; y += 2)
        g.fillRect (0.0f, (float) y, W, 1.0f);

    const juce::Rectangle<float> interior (14.0f, 14.0f, 1152.0f, H - 28.0f);
    g.setColour (colours::bg);
    g.fillRect (interior);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    g.drawRect (interior, 1.5f);

    for (const auto corner : { juce::Point<float> (0.0f, 0.0f), juce::Point<float> (1152.0f, 0.0f),
                               juce::Point<float> (0.0f, H - 28.0f), juce::Point<float> (1152.0f, H - 28.0f) })
    {
        g.setColour (juce::Colour (0xff1d1e20u));
        g.fillRoundedRectangle (corner.x, corner.y, 28.0f, 28.0f, 5.0f);
        g.setColour (juce::Colour (0xff3a3c3fu));
        g.fillEllipse (corner.x + 10.0f, corner.y + 10.0f, 8.0f, 8.0f);
    }

    const auto drawRail = [&g] (float ax, float ay, bool isTop)
    {
        g.setColour (juce::Colour (0xff111213u));
        g.fillRect (ax, ay, 1152.0f, 30.0f);
        g.setColour (juce::Colour (0xff2c2d30u));
        g.fillRect (ax, isTop ? (float) (int) (ay + 29.0f) : ay, 1152.0f, 1.0f);

        g.setColour (colours::rackText);
        g.setFont (panelFont (19.0f, juce::Font::bold, 0.06f));
        g.drawText ("KELVO", juce::Rectangle<float> (ax + 14.0f, ay, 1138.0f, 30.0f), juce::Justification::centredLeft, true);
        g.setFont (panelFont (17.0f, juce::Font::plain, 0.08f));
        g.drawText ("MODULAR SYSTEM", juce::Rectangle<float> (ax + 100.0f, ay, 1052.0f, 30.0f), juce::Justification::centredLeft, true);

        // The maker's wordmark: outlined letters leaning right, ending 18
        // units before the rail's end.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (panelFont (20.0f, juce::Font::bold, 0.12f), "BRASSOAK", 0.0f, 0.0f);
        juce::Path letters;
        glyphs.createPath (letters);
        const auto b = letters.getBounds();
        const float X = ax + 1152.0f - 18.0f - b.getWidth();
        const float Y = ay + 15.0f - b.getHeight() / 2.0f;
        const juce::AffineTransform slant (1.0f, -0.18f, X - b.getX() + 0.18f * b.getY(),
                                           0.0f, 1.0f, Y - b.getY());
        g.strokePath (letters, juce::PathStrokeType (1.1f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt), slant);
    };

    drawRail (14.0f, 14.0f, true);
    drawRail (14.0f, (float) (rowTop[1] + 318), false);

    const float y0 = (float) (rowTop[0] + 318);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffb9bbbdu), 0.0f, y0, juce::Colour (0xff6d7073u), 0.0f, y0 + 30.0f, false));
    g.fillRect (14.0f, y0 + 6.0f, 1152.0f, 18.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillRect (14.0f, y0 + 15.0f, 1152.0f, 1.0f);
    g.setColour (juce::Colour (0xff1c1d1fu));
    g.fillRect (14.0f, y0, 1152.0f, 6.0f);
    g.fillRect (14.0f, y0 + 24.0f, 1152.0f, 6.0f);

    for (const auto& section : sections)
    {
        const auto r = section.bounds.toFloat();
        const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe4e5e3u), x, y, juce::Colour (0xffc6c8c6u), x + w, y + h, false));
        g.fillRect (r);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
        g.fillRect ((float) (int) x, y, 1.0f, h);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
        g.fillRect ((float) (int) (x + w) - 1.0f, y, 1.0f, h);

        for (const auto screw : { juce::Point<float> (x + 10.0f, y + 7.0f), juce::Point<float> (x + w - 10.0f, y + 7.0f),
                                  juce::Point<float> (x + 10.0f, y + h - 7.0f), juce::Point<float> (x + w - 10.0f, y + h - 7.0f) })
        {
            g.setColour (juce::Colour (0xff9fa2a4u));
            fillCircle (g, screw.x, screw.y, 7.0f);
            g.setColour (juce::Colour (0xff45484cu));
            g.drawLine (screw.x - 2.5f, screw.y - 1.0f, screw.x + 2.5f, screw.y + 1.0f, 1.0f);
        }

        g.setColour (colours::text);
        g.setFont (panelFont (11.5f, juce::Font::bold));
        g.drawText (moduleTitle (section.name), juce::Rectangle<float> (x, y + 14.0f, w, 14.0f), juce::Justification::centred, true);
        g.setFont (panelFont (7.5f, juce::Font::plain, 0.08f));
        g.drawText (moduleSubtitle (section.name), juce::Rectangle<float> (x, y + 28.0f, w, 10.0f), juce::Justification::centred, false);

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
        g.fillRect (x + 6.0f, (float) ((int) y + 40), w - 12.0f, 1.0f);
        if (section.name != "PATCH")
            g.fillRect (x + 6.0f, (float) ((int) (y + h) - 110), w - 12.0f, 1.0f);

        g.setColour (colours::text.withAlpha ((juce::uint8) 0x8c));
        g.setFont (panelFont (8.0f, juce::Font::bold, 0.15f));
        g.drawText ("KELVO", juce::Rectangle<float> (x, y + h - 18.0f, w, 10.0f), juce::Justification::centred, false);
    }

    for (int c = 0; c < kelvo::kNumCables && c < (int) cableRows.size(); ++c)
    {
        const auto r = cableRows[(size_t) c].toFloat();
        g.setColour (juce::Colour (0xff202123u));
        fillCircle (g, r.getX() + 9.0f, r.getY() + 20.0f, 12.0f);
        g.setColour (cableColour (c));
        fillCircle (g, r.getX() + 9.0f, r.getY() + 20.0f, 8.0f);
    }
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

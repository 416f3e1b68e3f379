#pragma once

#include "editor/VantoEditor.h"
#include "params/ParamTable.h"
#include "processor/VantoProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

// A processor with its editor open at the design size, plus the small
// helpers editor tests share: host-side parameter access, lookups by id or
// section name, synthetic mouse events and a snapshot in design pixels.
class EditorFixture : public ::testing::Test
{
protected:
    VantoProcessor processor;
    std::unique_ptr<VantoEditor> editor = std::make_unique<VantoEditor> (processor);

    float raw (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    // A change as a host or automation would make it.
    void setFromHost (const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    VantoEditor::Control& control (const char* id)
    {
        for (auto* c : editor->controls)
            if (std::strcmp (c->info.id, id) == 0)
                return *c;
        ADD_FAILURE() << "no control " << id;
        return *editor->controls.getFirst();
    }

    const VantoEditor::Section& section (const char* name)
    {
        for (const auto& s : editor->sections)
            if (s.name == name)
                return s;
        ADD_FAILURE() << "no section " << name;
        return editor->sections.front();
    }

    static juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> pos, juce::Point<float> downPos)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys(),
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &target, &target, now, downPos, now, 1, false);
    }

    // At the design width one pixel is one design unit.
    juce::Image snapshot()
    {
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }
};

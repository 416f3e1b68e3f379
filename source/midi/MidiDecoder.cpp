#include "MidiDecoder.h"

#include <algorithm>

namespace kelvo
{

namespace
{
enum Status : int
{
    noteOffStatus = 0x80,
    noteOnStatus = 0x90,
    keyPressureStatus = 0xa0,
    controllerStatus = 0xb0,
    programStatus = 0xc0,
    channelPressureStatus = 0xd0,
    pitchBendStatus = 0xe0,
};

enum Controller : int
{
    modWheelController = 1,
    slideController = 74, // MPE's third dimension
    sustainController = 64,
    allSoundOffController = 120,
    allNotesOffController = 123,
};

enum RegisteredParameter : int
{
    bendRangeRpn = 0,
    zoneConfigurationRpn = 6, // the MPE Configuration Message
};

float unit (int value7) { return (float) value7 * (1.0f / 127.0f); }

// CC 74 around its resting value 64: -1 at 0, 0 at 64, +1 at 127.
float slideOf (int value7) { return value7 < 64 ? (float) (value7 - 64) / 64.0f : (float) (value7 - 64) / 63.0f; }

// RPN 0: semitones in the MSB, cents in the LSB.
float bendRangeOf (const RpnParser::Entry& entry) { return (float) entry.valueMsb + (float) std::min (entry.valueLsb, 99) / 100.0f; }
} // namespace

void MidiDecoder::decode (const uint8_t* bytes, int size)
{
    if (size < 1 || bytes[0] < 0x80)
        return;

    const int status = bytes[0] & 0xf0;
    const int channel = bytes[0] & 0x0f;
    const int data1 = size > 1 ? bytes[1] : 0;
    const int data2 = size > 2 ? bytes[2] : 0;
    if (data1 > 127 || data2 > 127)
        return;

    switch (status)
    {
        case noteOnStatus:
            if (size < 3)
                return;
            if (data2 > 0)
                noteOn (channel, data1, data2);
            else
                engine.noteOff (channel, data1);
            break;

        case noteOffStatus:
            if (size >= 2)
                engine.noteOff (channel, data1);
            break;

        case pitchBendStatus:
            if (size >= 3)
                pitchBend (channel, data2 * 128 + data1);
            break;

        case controllerStatus:
            if (size >= 3)
                controller (channel, data1, data2);
            break;

        case channelPressureStatus:
            if (size >= 2)
                channelPressure (channel, data1);
            break;

        case keyPressureStatus:
            if (size >= 3)
                engine.setKeyPressure (channel, data1, unit (data2));
            break;

        case programStatus:
            if (size >= 2)
                hooks.programChanged (data1);
            break;

        default: break;
    }
}

void MidiDecoder::noteOn (int channel, int note, int velocity)
{
    if (layout.isOn() && layout.placeOf (channel).role == MpeZoneLayout::Role::none)
        return;
    engine.noteOn (channel, note, unit (velocity));
}

void MidiDecoder::pitchBend (int channel, int value14)
{
    const float bend = (float) (value14 - 8192) / 8192.0f;
    if (! layout.isOn())
    {
        engine.pitchBend = bend;
        return;
    }
    const MpeZoneLayout::Place place = layout.placeOf (channel);
    if (place.role == MpeZoneLayout::Role::none)
        return;
    wheel[channel] = bend;
    // A member's wheel is its own notes'; the manager's moves the zone.
    if (place.role == MpeZoneLayout::Role::member)
        sendBend (channel);
    else
        sendBends();
}

void MidiDecoder::channelPressure (int channel, int value)
{
    if (layout.isOn())
    {
        if (layout.placeOf (channel).role == MpeZoneLayout::Role::member)
            engine.setChannelPressure (channel, unit (value));
        else
            hooks.learnedSourceMoved (kChannelPressure, value);
        return;
    }
    // A binding made with MIDI learn comes first.
    if (! hooks.learnedSourceMoved (kChannelPressure, value))
        engine.setChannelPressure (channel, unit (value));
}

void MidiDecoder::controller (int channel, int number, int value)
{
    RpnParser::Entry entry;
    if (rpn[channel].controller (number, value, entry))
        registeredParameter (channel, entry);

    if (number == slideController && layout.isOn() && layout.placeOf (channel).role == MpeZoneLayout::Role::member)
    {
        engine.setChannelSlide (channel, slideOf (value));
        return;
    }

    switch (number)
    {
        case sustainController: engine.setSustainPedal (value >= 64); break;
        case modWheelController: engine.modWheel = unit (value); break;
        case allNotesOffController: engine.allNotesOff(); break;
        case allSoundOffController: engine.allSoundOff(); break;
        default: hooks.learnedSourceMoved (number, value); break;
    }
}

void MidiDecoder::registeredParameter (int channel, const RpnParser::Entry& entry)
{
    if (entry.parameter == zoneConfigurationRpn)
    {
        const bool lowerManager = channel == MpeZoneLayout::managerChannel (false);
        const bool upperManager = channel == MpeZoneLayout::managerChannel (true);
        if (entry.fine || ! (lowerManager || upperManager))
            return;
        MpeZoneLayout configured = layout;
        configured.configure (upperManager, entry.valueMsb);
        setZones (configured);
    }
    else if (entry.parameter == bendRangeRpn)
    {
        const MpeZoneLayout::Place place = layout.placeOf (channel);
        if (place.role == MpeZoneLayout::Role::none)
            return;
        MpeZoneLayout ranged = layout;
        ranged.setBendRange (place.upperZone, place.role == MpeZoneLayout::Role::manager, bendRangeOf (entry));
        setZones (ranged);
    }
}

void MidiDecoder::apply (const ExpressionSettings& settings)
{
    engine.expressionRoutes = settings.routes;
    setZones (settings.zones.coherent());
}

void MidiDecoder::setZones (const MpeZoneLayout& zones)
{
    if (zones == layout)
        return;
    const bool channelsMoved = zones.lower.members != layout.lower.members || zones.upper.members != layout.upper.members;
    layout = zones;
    ++changes;
    if (channelsMoved)
    {
        // Notes and values of the old layout would belong to other channels
        // now: everything starts again from rest.
        engine.setNotesByChannel (layout.isOn());
        engine.resetExpression();
        engine.pitchBend = 0.0f;
        std::fill (std::begin (wheel), std::end (wheel), 0.0f);
    }
    sendBends();
}

void MidiDecoder::sendBends()
{
    if (! layout.isOn())
        return;
    for (int channel = 0; channel < kNumChannels; ++channel)
        sendBend (channel);
}

void MidiDecoder::sendBend (int channel)
{
    const MpeZoneLayout::Place place = layout.placeOf (channel);
    if (place.role == MpeZoneLayout::Role::none)
        return;
    const MpeZone& zone = layout.zone (place.upperZone);
    const float managerSemis = wheel[MpeZoneLayout::managerChannel (place.upperZone)] * zone.managerBendRange;
    const float noteSemis = place.role == MpeZoneLayout::Role::member ? wheel[channel] * zone.noteBendRange : 0.0f;
    engine.setChannelBend (channel, noteSemis + managerSemis);
}

} // namespace kelvo

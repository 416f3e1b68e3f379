#pragma once

namespace kelvo
{

// The MPE zones: a lower zone whose manager is channel 1 and whose members
// follow it upwards, and an upper zone whose manager is channel 16 and
// whose members lie below it. Channels are 0..15 here (MIDI's 1..16).
// Each zone has a bend range for its notes (the member channels') and one
// for its manager channel. Plain values, held coherent by every change:
// members 0..15, the two zones together at most 14 members while both are
// on (15 for one alone), bend ranges 0..96 semitones.
struct MpeZone
{
    static constexpr int kMaxMembers = 15;
    static constexpr float kMaxBendRange = 96.0f; // semitones
    static constexpr float kDefaultNoteBendRange = 48.0f;
    static constexpr float kDefaultManagerBendRange = 2.0f;

    int members = 0; // 0: the zone is off
    float noteBendRange = kDefaultNoteBendRange;
    float managerBendRange = kDefaultManagerBendRange;

    bool isOn() const { return members > 0; }
    bool operator== (const MpeZone& other) const
    {
        return members == other.members && noteBendRange == other.noteBendRange && managerBendRange == other.managerBendRange;
    }
    bool operator!= (const MpeZone& other) const { return ! (*this == other); }
};

struct MpeZoneLayout
{
    MpeZone lower, upper;

    // What a channel is in the layout.
    enum class Role
    {
        none, // outside every zone
        manager,
        member,
    };
    struct Place
    {
        Role role = Role::none;
        bool upperZone = false;
    };

    // MPE is on while a zone is.
    bool isOn() const { return lower.isOn() || upper.isOn(); }

    // The configuration message for one zone: its member count (held to
    // 0..15, 0 turning it off), its bend ranges back to their defaults. The
    // other zone gives way where the two would overlap, so that no channel
    // belongs to both: it keeps what is left, and is off if nothing is.
    void configure (bool upperZone, int members);

    // A zone's bend range for its notes or for its manager channel, held to
    // 0..96 semitones (a value that is not a number changes nothing).
    void setBendRange (bool upperZone, bool manager, float semitones);

    Place placeOf (int channel) const;
    static int managerChannel (bool upperZone) { return upperZone ? 15 : 0; }
    // The zone's member channels are firstMember .. firstMember + members - 1.
    int firstMember (bool upperZone) const { return upperZone ? 15 - upper.members : 1; }
    const MpeZone& zone (bool upperZone) const { return upperZone ? upper : lower; }

    // The layout held to the rules above, for one that comes from outside
    // (a saved state, the editor).
    MpeZoneLayout coherent() const;

    bool operator== (const MpeZoneLayout& other) const { return lower == other.lower && upper == other.upper; }
    bool operator!= (const MpeZoneLayout& other) const { return ! (*this == other); }
};

} // namespace kelvo

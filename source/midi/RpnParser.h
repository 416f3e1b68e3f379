#pragma once

namespace kelvo
{

// One MIDI channel's registered parameter numbers (RPN): CC 101 and 100
// select one (MSB, LSB), CC 6 and 38 enter its value (MSB, then LSB). A
// value counts only for an RPN whose two halves were both selected, and not
// for the null RPN (127, 127); a non-registered number (CC 99, 98) makes
// data entry count for nothing until an RPN is selected again, and so does
// data entry with nothing selected. Plain state, no allocation.
class RpnParser
{
public:
    struct Entry
    {
        int parameter = 0; // MSB * 128 + LSB
        int valueMsb = 0;
        int valueLsb = 0;
        bool fine = false; // CC 38 refining an entry already made by CC 6
    };

    // A controller on this channel (number and value 0..127); true when it
    // entered a value for the selected RPN, given in entry.
    bool controller (int number, int value, Entry& entry);

private:
    enum class Selected
    {
        nothing,
        registered,
        nonRegistered,
    };
    Selected selected = Selected::nothing;
    int parameterMsb = -1, parameterLsb = -1; // -1: not yet selected
    int valueMsb = -1;                        // -1: no CC 6 since the selection
};

} // namespace kelvo

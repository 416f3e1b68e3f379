#include "RpnParser.h"

namespace kelvo
{

namespace
{
enum Controller : int
{
    dataEntryMsb = 6,
    dataEntryLsb = 38,
    nrpnLsb = 98,
    nrpnMsb = 99,
    rpnLsb = 100,
    rpnMsb = 101,
};
constexpr int kNullHalf = 127;
} // namespace

bool RpnParser::controller (int number, int value, Entry& entry)
{
    switch (number)
    {
        case rpnMsb:
        case rpnLsb:
            if (selected != Selected::registered)
                parameterMsb = parameterLsb = -1;
            selected = Selected::registered;
            (number == rpnMsb ? parameterMsb : parameterLsb) = value;
            valueMsb = -1;
            return false;

        case nrpnMsb:
        case nrpnLsb:
            selected = Selected::nonRegistered;
            parameterMsb = parameterLsb = valueMsb = -1;
            return false;

        case dataEntryMsb:
        case dataEntryLsb:
        {
            const bool complete = selected == Selected::registered && parameterMsb >= 0 && parameterLsb >= 0;
            if (! complete || (parameterMsb == kNullHalf && parameterLsb == kNullHalf))
                return false;
            if (number == dataEntryMsb)
                valueMsb = value;
            else if (valueMsb < 0)
                return false; // a fine value needs its coarse one first
            entry = { parameterMsb * 128 + parameterLsb, valueMsb, number == dataEntryLsb ? value : 0, number == dataEntryLsb };
            return true;
        }

        default: return false;
    }
}

} // namespace kelvo

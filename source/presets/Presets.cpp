#include "Presets.h"

namespace kelvo
{

const std::vector<Preset>& presets()
{
    static const std::vector<Preset> bank {
        { "Init", "Init", {} },
    };
    return bank;
}

const char* const* presetCategories()
{
    static const char* const categories[] = { "Init", "Bass", "Lead", "Pad", "Keys", "Rhythm", "Experimental", nullptr };
    return categories;
}

} // namespace kelvo

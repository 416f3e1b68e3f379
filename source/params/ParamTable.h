#pragma once

// The instrument's vocabulary: one row per automatable parameter. A row's
// position is its host index, its index in kelvo::Engine::params and the
// order in which presets are applied, so rows are never reordered.

namespace kelvo
{

struct ParamInfo
{
    const char* id;      // stable identifier used by hosts, presets and saved state
    const char* name;    // short panel label
    const char* section; // panel section, also the prefix of the host-visible name
    float min;           // lowest value in the parameter's own unit
    float max;           // highest value
    float def;           // default value; for a choice, the default index
    float centre;        // value at the middle of the knob travel; 0 = linear
    const char* choices; // "|"-separated labels, null for a continuous parameter
    const char* unit;    // text format key: "%", "s", "Hz", "dB", "st", "ct" or ""
    const char* tooltip; // help text

    bool isChoice() const { return choices != nullptr; }
};

constexpr int kNumParams = 64;
constexpr int kNumSections = 11;
constexpr int kNumCables = 8;
constexpr int kNumPatchPoints = 13; // OFF plus twelve sources or destinations

// Row numbers of the table, so that code reads params[param::cutoff].
namespace param
{
enum Index : int
{
    v1wave, v1oct, v1shape,
    v2wave, v2oct, v2semi, v2fine, v2shape, v2sync,
    m1, m2, mnoise, mring,
    ftype, cutoff, reso, fkey, fdrive,
    vcamode, vcalvl,
    e1a, e1d, e1s, e1r,
    e2a, e2d, e2s, e2r,
    l1wave, l1rate, l1sync,
    l2wave, l2rate, l2sync,
    vmode, glide, bend, dmix, rmix, volume,
    c1src, c1dst, c1amt,
    c2src, c2dst, c2amt,
    c3src, c3dst, c3amt,
    c4src, c4dst, c4amt,
    c5src, c5dst, c5amt,
    c6src, c6dst, c6amt,
    c7src, c7dst, c7amt,
    c8src, c8dst, c8amt,
    count
};

// Rows of cable n (0-based): source, destination and amount are consecutive.
constexpr int cableSource (int cable) { return c1src + 3 * cable; }
constexpr int cableDest (int cable) { return c1dst + 3 * cable; }
constexpr int cableAmount (int cable) { return c1amt + 3 * cable; }
} // namespace param

static_assert (param::count == kNumParams, "the parameter table has 64 rows");

// Positions in the patch source list (PatchPoints.h).
namespace source
{
enum Index : int
{
    off, env1, env2, lfo1, lfo2, vco1, vco2, noise, sampleHold, velocity, key, wheel, random
};
}

// Positions in the patch destination list (PatchPoints.h).
namespace dest
{
enum Index : int
{
    off, vco1Pitch, vco1Shape, vco1Fm, vco2Pitch, vco2Shape, cutoff, reso, vca, lfo1Rate, lfo2Rate, pan, noise
};
}

// The 64 rows, in host order.
const ParamInfo* paramTable();

// The eleven panel section names, in panel order.
const char* const* sectionOrder();

// Row number of the parameter with this id, or -1.
int findParam (const char* id);

} // namespace kelvo

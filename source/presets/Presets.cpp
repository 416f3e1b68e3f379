#include "Presets.h"

namespace kelvo
{

const std::vector<Preset>& presets()
{
    // A function-local static: the first caller builds the bank (the language
    // makes concurrent first calls wait for that one construction), every
    // later call only returns it. Choice values are choice indexes.
    static const std::vector<Preset> bank {
        { "Init", "Init", {} },
        { "Patch Bass",
          "Bass",
          {
              { "v1oct", 1 }, { "v2oct", 1 }, { "v2wave", 0 }, { "v2fine", 8 }, { "cutoff", 250 }, { "reso", 0.35f },
              { "c1amt", 0.75f }, { "c2src", 9 }, { "c2dst", 6 }, { "c2amt", 0.45f }, { "e2d", 0.25f }, { "e2s", 0.1f },
              { "e1d", 0.4f }, { "e1s", 0.7f }, { "e1r", 0.08f }, { "vmode", 1 }, { "rmix", 0 }, { "volume", -5 },
          } },
        { "FM Thump",
          "Bass",
          {
              { "v1oct", 1 }, { "v1wave", 3 }, { "v2wave", 3 }, { "v2oct", 2 }, { "m2", 0 }, { "c1src", 6 },
              { "c1dst", 3 }, { "c1amt", 0.65f }, { "c2src", 2 }, { "c2dst", 6 }, { "c2amt", 0.6f }, { "cutoff", 400 },
              { "e2d", 0.2f }, { "e2s", 0 }, { "e1d", 0.35f }, { "e1s", 0.3f }, { "e1r", 0.1f }, { "vmode", 1 },
              { "rmix", 0 }, { "volume", 0 },
          } },
        { "Velocity Growl",
          "Bass",
          {
              { "v1oct", 1 }, { "v2oct", 1 }, { "v2fine", -9 }, { "c1amt", 0.6f }, { "c2src", 9 }, { "c2dst", 3 },
              { "c2amt", 0.55f }, { "c3src", 6 }, { "c3dst", 6 }, { "c3amt", 0.3f }, { "cutoff", 350 }, { "reso", 0.3f },
              { "fdrive", 0.5f }, { "e2d", 0.3f }, { "e2s", 0.15f }, { "vmode", 1 }, { "e1r", 0.08f }, { "rmix", 0 },
              { "volume", -6 },
          } },
        { "Acid Patch",
          "Bass",
          {
              { "v1oct", 1 }, { "m2", 0 }, { "cutoff", 180 }, { "reso", 0.8f }, { "fdrive", 0.5f }, { "c1amt", 0.85f },
              { "c2src", 9 }, { "c2dst", 7 }, { "c2amt", 0.4f }, { "e2d", 0.18f }, { "e2s", 0 }, { "vmode", 1 },
              { "glide", 0.06f }, { "e1s", 0.8f }, { "e1r", 0.05f }, { "dmix", 0.15f }, { "rmix", 0 }, { "volume", -6 },
          } },
        { "Sync Sweep",
          "Lead",
          {
              { "v2sync", 1 }, { "v2oct", 3 }, { "m1", 0.2f }, { "m2", 0.9f }, { "c1src", 2 }, { "c1dst", 4 },
              { "c1amt", 0.6f }, { "c2src", 3 }, { "c2dst", 4 }, { "c2amt", 0.12f }, { "cutoff", 4000 }, { "e2a", 0.01f },
              { "e2d", 0.9f }, { "e2s", 0.2f }, { "vmode", 1 }, { "glide", 0.04f }, { "dmix", 0.2f }, { "rmix", 0.2f },
              { "volume", -8 },
          } },
        { "Wobble Lead",
          "Lead",
          {
              { "v2fine", 10 }, { "cutoff", 600 }, { "reso", 0.45f }, { "c1src", 3 }, { "c1dst", 6 }, { "c1amt", 0.7f },
              { "l1sync", 4 }, { "l1wave", 1 }, { "c2src", 11 }, { "c2dst", 7 }, { "c2amt", 0.6f }, { "vmode", 1 },
              { "glide", 0.05f }, { "dmix", 0.2f }, { "volume", -6 },
          } },
        { "Singing Mod",
          "Lead",
          {
              { "v1wave", 1 }, { "v1shape", 0.3f }, { "v2wave", 0 }, { "v2oct", 3 }, { "m2", 0.3f }, { "cutoff", 2500 },
              { "c1amt", 0.25f }, { "c2src", 3 }, { "c2dst", 1 }, { "c2amt", 0.12f }, { "l1rate", 5.5f }, { "l1wave", 0 },
              { "c3src", 4 }, { "c3dst", 2 }, { "c3amt", 0.5f }, { "l2rate", 0.4f }, { "vmode", 1 }, { "glide", 0.06f },
              { "dmix", 0.25f }, { "rmix", 0.25f }, { "volume", -6 },
          } },
        { "Key Bright Lead",
          "Lead",
          {
              { "v1wave", 2 }, { "v2wave", 1 }, { "v2oct", 3 }, { "m2", 0.4f }, { "c1src", 10 }, { "c1dst", 2 },
              { "c1amt", 0.8f }, { "c2src", 10 }, { "c2dst", 5 }, { "c2amt", 0.7f }, { "cutoff", 3000 }, { "vmode", 1 },
              { "glide", 0.05f }, { "rmix", 0.2f }, { "volume", -4 },
          } },
        { "Drifting Pad",
          "Pad",
          {
              { "v1wave", 1 }, { "v2wave", 1 }, { "v2fine", 9 }, { "c1src", 3 }, { "c1dst", 2 }, { "c1amt", 0.7f },
              { "l1rate", 0.3f }, { "c2src", 4 }, { "c2dst", 5 }, { "c2amt", -0.7f }, { "l2rate", 0.21f }, { "c3src", 12 },
              { "c3dst", 11 }, { "c3amt", 0.8f }, { "cutoff", 1800 }, { "e1a", 0.8f }, { "e1s", 0.9f }, { "e1r", 1.8f },
              { "rmix", 0.45f }, { "volume", -8 },
          } },
        { "Random Filter Pad",
          "Pad",
          {
              { "v2fine", 12 }, { "cutoff", 700 }, { "reso", 0.4f }, { "c1src", 8 }, { "c1dst", 6 }, { "c1amt", 0.45f },
              { "l2rate", 3 }, { "c2src", 12 }, { "c2dst", 11 }, { "c2amt", 0.9f }, { "e1a", 0.6f }, { "e1s", 0.9f },
              { "e1r", 2 }, { "dmix", 0.25f }, { "rmix", 0.45f }, { "volume", -6 },
          } },
        { "Slow Breathing",
          "Pad",
          {
              { "v1wave", 2 }, { "v2wave", 0 }, { "v2fine", 7 }, { "mnoise", 0.15f }, { "cutoff", 900 }, { "c1src", 3 },
              { "c1dst", 6 }, { "c1amt", 0.55f }, { "l1rate", 0.12f }, { "c2src", 3 }, { "c2dst", 8 }, { "c2amt", 0.4f },
              { "e1a", 1.2f }, { "e1s", 0.9f }, { "e1r", 2.5f }, { "rmix", 0.5f }, { "volume", -2 },
          } },
        { "Ring Bells",
          "Keys",
          {
              { "v1wave", 3 }, { "v2wave", 3 }, { "v2oct", 3 }, { "v2semi", 7 }, { "v2fine", 0 }, { "m1", 0.3f },
              { "m2", 0 }, { "mring", 0.9f }, { "c1src", 0 }, { "c1dst", 0 }, { "cutoff", 8000 }, { "e1a", 0.001f },
              { "e1d", 2 }, { "e1s", 0 }, { "e1r", 1.5f }, { "rmix", 0.4f }, { "volume", -1 },
          } },
        { "FM Keys",
          "Keys",
          {
              { "v1wave", 3 }, { "v2wave", 3 }, { "v2oct", 3 }, { "m2", 0 }, { "c1src", 6 }, { "c1dst", 3 },
              { "c1amt", 0.5f }, { "c2src", 1 }, { "c2dst", 6 }, { "c2amt", 0.3f }, { "cutoff", 2500 }, { "e1a", 0.002f },
              { "e1d", 1.4f }, { "e1s", 0.2f }, { "e1r", 0.6f }, { "rmix", 0.25f }, { "volume", -3 },
          } },
        { "Pluck Patch",
          "Keys",
          {
              { "v1wave", 0 }, { "v2wave", 1 }, { "v2fine", 5 }, { "cutoff", 400 }, { "reso", 0.4f }, { "c1amt", 0.8f },
              { "e2d", 0.2f }, { "e2s", 0 }, { "e1d", 0.5f }, { "e1s", 0 }, { "e1r", 0.3f }, { "dmix", 0.3f },
              { "rmix", 0.2f }, { "volume", -2 },
          } },
        { "S&H Bleeps",
          "Rhythm",
          {
              { "v1wave", 1 }, { "m2", 0 }, { "c1src", 8 }, { "c1dst", 1 }, { "c1amt", 0.45f }, { "l2sync", 5 },
              { "c2src", 4 }, { "c2dst", 8 }, { "c2amt", -0.6f }, { "l2wave", 3 }, { "cutoff", 3000 }, { "e1s", 1 },
              { "e1r", 0.3f }, { "dmix", 0.35f }, { "rmix", 0.3f }, { "volume", -10 },
          } },
        { "Tempo Gate",
          "Rhythm",
          {
              { "v2fine", 8 }, { "vcamode", 1 }, { "c1src", 3 }, { "c1dst", 8 }, { "c1amt", -0.95f }, { "l1wave", 3 },
              { "l1sync", 5 }, { "c2src", 4 }, { "c2dst", 6 }, { "c2amt", 0.5f }, { "l2sync", 2 }, { "cutoff", 900 },
              { "reso", 0.3f }, { "e1r", 0.3f }, { "dmix", 0.2f }, { "volume", -10 },
          } },
        { "Random Melody",
          "Rhythm",
          {
              { "v1wave", 2 }, { "v2wave", 3 }, { "v2oct", 3 }, { "m2", 0.3f }, { "c1src", 8 }, { "c1dst", 1 },
              { "c1amt", 0.35f }, { "c2src", 8 }, { "c2dst", 4 }, { "c2amt", 0.35f }, { "l2sync", 4 }, { "c3src", 8 },
              { "c3dst", 6 }, { "c3amt", 0.4f }, { "cutoff", 2000 }, { "e1s", 1 }, { "e1r", 0.5f }, { "dmix", 0.4f },
              { "rmix", 0.35f }, { "volume", -6 },
          } },
        { "Audio Rate Filter",
          "Experimental",
          {
              { "v2oct", 1 }, { "v2semi", 7 }, { "m2", 0 }, { "c1src", 6 }, { "c1dst", 6 }, { "c1amt", 0.6f },
              { "cutoff", 800 }, { "reso", 0.6f }, { "c2src", 3 }, { "c2dst", 4 }, { "c2amt", 0.15f }, { "l1rate", 0.2f },
              { "e1s", 0.9f }, { "rmix", 0.25f }, { "volume", -3 },
          } },
        { "Self-Patch Chaos",
          "Experimental",
          {
              { "v1wave", 1 }, { "v2wave", 2 }, { "c1src", 5 }, { "c1dst", 9 }, { "c1amt", 0.6f }, { "c2src", 3 },
              { "c2dst", 4 }, { "c2amt", 0.5f }, { "c3src", 6 }, { "c3dst", 6 }, { "c3amt", 0.5f }, { "c4src", 8 },
              { "c4dst", 7 }, { "c4amt", 0.6f }, { "c5src", 4 }, { "c5dst", 2 }, { "c5amt", 0.7f }, { "cutoff", 1500 },
              { "e1s", 0.9f }, { "e1r", 1 }, { "dmix", 0.3f }, { "rmix", 0.4f }, { "volume", -7 },
          } },
        { "Laser Swarm",
          "Experimental",
          {
              { "v1wave", 0 }, { "v2fine", 25 }, { "c1src", 2 }, { "c1dst", 1 }, { "c1amt", 0.75f }, { "c2src", 2 },
              { "c2dst", 4 }, { "c2amt", 0.7f }, { "e2d", 0.35f }, { "e2s", 0 }, { "c3src", 12 }, { "c3dst", 11 },
              { "c3amt", 1 }, { "cutoff", 5000 }, { "e1d", 0.5f }, { "e1s", 0 }, { "e1r", 0.4f }, { "dmix", 0.35f },
              { "rmix", 0.3f }, { "volume", -3 },
          } },
        { "Drone Machine",
          "Experimental",
          {
              { "v1oct", 1 }, { "v2oct", 1 }, { "v2semi", 7 }, { "vcamode", 1 }, { "c1src", 3 }, { "c1dst", 6 },
              { "c1amt", 0.6f }, { "l1rate", 0.07f }, { "c2src", 4 }, { "c2dst", 4 }, { "c2amt", 0.08f }, { "l2rate", 0.13f },
              { "c3src", 8 }, { "c3dst", 7 }, { "c3amt", 0.4f }, { "cutoff", 400 }, { "reso", 0.5f }, { "e1r", 3 },
              { "rmix", 0.5f }, { "volume", -4 },
          } },
        { "Noise Drum",
          "Experimental",
          {
              { "m1", 0.3f }, { "m2", 0 }, { "mnoise", 0.9f }, { "v1oct", 1 }, { "c1src", 2 }, { "c1dst", 1 },
              { "c1amt", 0.5f }, { "e2d", 0.08f }, { "e2s", 0 }, { "c2src", 2 }, { "c2dst", 6 }, { "c2amt", 0.6f },
              { "ftype", 1 }, { "cutoff", 600 }, { "e1d", 0.25f }, { "e1s", 0 }, { "e1r", 0.15f }, { "rmix", 0.25f },
              { "volume", 10 },
          } },
        { "Wheel Wah",
          "Experimental",
          {
              { "v1wave", 0 }, { "v2fine", 8 }, { "ftype", 2 }, { "cutoff", 500 }, { "reso", 0.6f }, { "c1src", 11 },
              { "c1dst", 6 }, { "c1amt", 0.85f }, { "c2src", 0 }, { "e1s", 0.9f }, { "vmode", 1 }, { "dmix", 0.2f },
              { "volume", -4 },
          } },

    };
    return bank;
}

const char* const* presetCategories()
{
    static const char* const categories[] = { "Init", "Bass", "Lead", "Pad", "Keys", "Rhythm", "Experimental", nullptr };
    return categories;
}

ParamValues programValues (int program)
{
    auto values = defaultValues();
    const auto& bank = presets();
    if ((unsigned) program >= (unsigned) bank.size())
        return values;
    for (const auto& [id, setting] : bank[(std::size_t) program].values)
        if (const int row = findParam (id); row >= 0)
            values[(std::size_t) row] = setting;
    return values;
}

} // namespace kelvo

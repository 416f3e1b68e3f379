// A small LV2 host on lilv that runs the built bundle the way a host that
// measures latency first does: right after instantiation, and again right
// after restoring a state, one run whose output event buffer has room for a
// few bytes only, then normal runs with a large buffer. Every one of the 64
// parameter values must still reach the host as a patch:Set, with the
// number the description declares as its default after instantiation, and
// with the saved number after a restore through the LV2 state interface.
//
//   kelvo_lv2_first_run_check <folder holding Kelvo.lv2> <plugin uri>
//
// The host loads only this bundle, so a copy in ~/.lv2 cannot stand in for it.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
int failures = 0;

void fail (const std::string& what)
{
    ++failures;
    std::printf ("FAIL %s\n", what.c_str());
}

constexpr double kSampleRate = 48000.0;
constexpr uint32_t kBlock = 256;
// Ardour's latency run leaves about this much room in the output buffer.
constexpr uint32_t kTinyCapacity = 8;
constexpr uint32_t kFullCapacity = 1 << 16;
// Normal runs, one every few milliseconds as a host's period, before the
// values count as lost. The plug-in reports from a 30 Hz timer, so they
// arrive within a few dozen runs.
constexpr int kMaxRuns = 600;

class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const auto found = ids.find (uri);
        if (found != ids.end())
            return found->second;
        uris.emplace_back (uri);
        return ids[uri] = (LV2_URID) uris.size();
    }
    std::string unmap (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1] : std::string(); }

    LV2_URID_Map feature{ this, [] (LV2_URID_Map_Handle h, const char* uri)
                          { return static_cast<UridMap*> (h)->map (uri); } };

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

// One state property as the plug-in stored it.
struct StoredProperty
{
    uint32_t key, type, flags;
    std::vector<char> value;
};
using StoredState = std::vector<StoredProperty>;

// The world, the plug-in's description and the features every instance gets.
struct Host
{
    Host (const std::string& bundleFolder, const std::string& uri)
    {
        world = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, (bundleFolder + "/Kelvo.lv2/").c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);

        LilvNode* uriNode = lilv_new_uri (world, uri.c_str());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
        if (plugin != nullptr)
            readDefaults (uriNode);
        lilv_node_free (uriNode);

        maxBlock = (int32_t) kBlock;
        sequenceSize = (int32_t) kFullCapacity;
        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), urids.map (LV2_ATOM__Int), &sequenceSize },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        mapFeature = { LV2_URID__map, &urids.feature };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
    }

    ~Host() { lilv_world_free (world); }

    // The parameters the description declares writable, by URI, with the
    // default it gives each.
    void readDefaults (const LilvNode* uriNode)
    {
        LilvNode* writable = lilv_new_uri (world, LV2_PATCH__writable);
        LilvNode* defaultValue = lilv_new_uri (world, LV2_CORE__default);
        lilv_plugin_get_num_ports (plugin); // loads the plug-in's data files
        LilvNodes* parameters = lilv_world_find_nodes (world, uriNode, writable, nullptr);
        LILV_FOREACH (nodes, i, parameters)
        {
            const LilvNode* parameter = lilv_nodes_get (parameters, i);
            LilvNode* value = lilv_world_get (world, parameter, defaultValue, nullptr);
            defaults[lilv_node_as_uri (parameter)] = value != nullptr ? lilv_node_as_float (value) : NAN;
            lilv_node_free (value);
        }
        lilv_nodes_free (parameters);
        lilv_node_free (defaultValue);
        lilv_node_free (writable);
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::map<std::string, float> defaults;
    UridMap urids;
    int32_t maxBlock = 0, minBlock = 1, sequenceSize = 0;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{}, optionsFeature{}, boundedFeature{};
    std::vector<const LV2_Feature*> features;
};

// One instance with its ports connected: audio outputs, the atom input
// (host to plug-in) and output (plug-in to host), the control ports.
class Instance
{
public:
    explicit Instance (Host& h)
        : host (h)
    {
        instance = lilv_plugin_instantiate (host.plugin, kSampleRate, host.features.data());
        if (instance == nullptr)
            return;

        LilvNode* audio = lilv_new_uri (host.world, LV2_CORE__AudioPort);
        LilvNode* atom = lilv_new_uri (host.world, LV2_ATOM__AtomPort);
        LilvNode* control = lilv_new_uri (host.world, LV2_CORE__ControlPort);
        LilvNode* input = lilv_new_uri (host.world, LV2_CORE__InputPort);
        const uint32_t numPorts = lilv_plugin_get_num_ports (host.plugin);
        controls.assign (numPorts, 0.0f);
        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (host.plugin, index);
            const bool isInput = lilv_port_is_a (host.plugin, port, input);
            void* data = nullptr;
            if (lilv_port_is_a (host.plugin, port, audio))
                data = audioBuffers.emplace_back (kBlock, 0.0f).data();
            else if (lilv_port_is_a (host.plugin, port, atom))
                data = isInput ? (void*) inputBuffer.data() : (void*) outputBuffer.data();
            else if (lilv_port_is_a (host.plugin, port, control))
            {
                // The enabled port's default is 1, the free-wheeling port's 0.
                LilvNode* def = nullptr;
                lilv_port_get_range (host.plugin, port, &def, nullptr, nullptr);
                controls[index] = def != nullptr ? lilv_node_as_float (def) : 0.0f;
                lilv_node_free (def);
                data = &controls[index];
            }
            lilv_instance_connect_port (instance, index, data);
        }
        lilv_node_free (input);
        lilv_node_free (control);
        lilv_node_free (atom);
        lilv_node_free (audio);

        lilv_instance_activate (instance);
        clearInput();
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool ok() const { return instance != nullptr; }

    // Queues a host's patch:Set for the next run.
    void setParameter (const std::string& propertyUri, float value)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &host.urids.feature);
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (inputBuffer.data());
        const uint32_t used = (uint32_t) sizeof (LV2_Atom) + sequence->atom.size;
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inputBuffer.data()) + used, inputBuffer.size() * sizeof (uint64_t) - used);
        LV2_Atom_Forge_Frame frame;
        const uint32_t before = forge.offset;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &frame, 0, host.urids.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, host.urids.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, host.urids.map (propertyUri.c_str()));
        lv2_atom_forge_key (&forge, host.urids.map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &frame);
        sequence->atom.size += lv2_atom_pad_size (forge.offset - before);
    }

    // One run with `capacity` bytes of room for the plug-in's messages;
    // every patch:Set it sends lands in `reported` (property URI to value).
    void run (uint32_t capacity, std::map<std::string, float>& reported)
    {
        auto* output = reinterpret_cast<LV2_Atom_Sequence*> (outputBuffer.data());
        output->atom.type = host.urids.map (LV2_ATOM__Chunk);
        output->atom.size = capacity;
        lilv_instance_run (instance, kBlock);
        clearInput();

        if (output->atom.type != host.urids.map (LV2_ATOM__Sequence))
            return;
        const LV2_URID set = host.urids.map (LV2_PATCH__Set);
        const LV2_URID property = host.urids.map (LV2_PATCH__property);
        const LV2_URID value = host.urids.map (LV2_PATCH__value);
        const LV2_URID floatType = host.urids.map (LV2_ATOM__Float);
        const LV2_URID urid = host.urids.map (LV2_ATOM__URID);
        const LV2_URID object = host.urids.map (LV2_ATOM__Object);
        LV2_ATOM_SEQUENCE_FOREACH (output, event)
        {
            const auto* message = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (event->body.type != object || message->body.otype != set)
                continue;
            const LV2_Atom* key = nullptr;
            const LV2_Atom* number = nullptr;
            lv2_atom_object_get (message, property, &key, value, &number, 0);
            if (key != nullptr && key->type == urid && number != nullptr && number->type == floatType)
                reported[host.urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (key)->body)] = reinterpret_cast<const LV2_Atom_Float*> (number)->body;
        }
    }

    // A latency run, then normal runs a host period apart until all the
    // described parameters have been reported (or too many runs pass).
    std::map<std::string, float> runAsHostAfterChange()
    {
        std::map<std::string, float> reported;
        run (kTinyCapacity, reported);
        for (int i = 0; i < kMaxRuns && reported.size() < host.defaults.size(); ++i)
        {
            run (kFullCapacity, reported);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return reported;
    }

    StoredState save()
    {
        StoredState stored;
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (state == nullptr)
            return stored;
        const LV2_State_Store_Function store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags)
        {
            const auto* bytes = static_cast<const char*> (value);
            static_cast<StoredState*> (handle)->push_back ({ key, type, flags, std::vector<char> (bytes, bytes + size) });
            return LV2_STATE_SUCCESS;
        };
        state->save (lilv_instance_get_handle (instance), store, &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features.data());
        return stored;
    }

    bool restore (const StoredState& stored)
    {
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (state == nullptr)
            return false;
        const LV2_State_Retrieve_Function retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
        {
            for (const auto& property : *static_cast<const StoredState*> (handle))
                if (property.key == key)
                {
                    *size = property.value.size();
                    *type = property.type;
                    *flags = property.flags;
                    return property.value.data();
                }
            return nullptr;
        };
        return state->restore (lilv_instance_get_handle (instance), retrieve, const_cast<StoredState*> (&stored), 0, host.features.data()) == LV2_STATE_SUCCESS;
    }

private:
    void clearInput()
    {
        auto* input = reinterpret_cast<LV2_Atom_Sequence*> (inputBuffer.data());
        input->atom.type = host.urids.map (LV2_ATOM__Sequence);
        input->atom.size = sizeof (LV2_Atom_Sequence_Body);
        input->body.unit = 0;
        input->body.pad = 0;
    }

    Host& host;
    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> audioBuffers;
    std::vector<uint64_t> inputBuffer = std::vector<uint64_t> (kFullCapacity / sizeof (uint64_t));
    // Larger than any capacity a run announces, so an overrun shows as a
    // wrong value rather than a crash.
    std::vector<uint64_t> outputBuffer = std::vector<uint64_t> (2 * kFullCapacity / sizeof (uint64_t));
    std::vector<float> controls;
};

// Every described parameter reported, each with the expected number
// (within 1e-4 of its magnitude: a value goes through the 0..1 range).
void compare (const std::string& what, const std::map<std::string, float>& expected, const std::map<std::string, float>& reported)
{
    int matched = 0;
    for (const auto& [uri, want] : expected)
    {
        const auto got = reported.find (uri);
        if (got == reported.end())
            fail (what + ": no value reported for " + uri);
        else if (! (std::abs (got->second - want) <= 1.0e-4f * std::max (1.0f, std::abs (want))))
            fail (what + ": " + uri + " is " + std::to_string (got->second) + ", expected " + std::to_string (want));
        else
            ++matched;
    }
    for (const auto& [uri, value] : reported)
        if (expected.count (uri) == 0)
            fail (what + ": reported " + uri + ", which the description does not declare");
    std::printf ("%s: %d of %zu values reported as expected\n", what.c_str(), matched, expected.size());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: kelvo_lv2_first_run_check <folder holding Kelvo.lv2> <plugin uri>\n");
        return 2;
    }
    const std::string uri = argv[2];
    Host host (argv[1], uri);
    if (host.plugin == nullptr)
    {
        std::printf ("FAIL %s not found in %s/Kelvo.lv2\n", uri.c_str(), argv[1]);
        return 1;
    }
    if (host.defaults.size() != 64)
        fail ("the description declares " + std::to_string (host.defaults.size()) + " writable parameters, expected 64");

    // The defaults as the description gives them, three checked by hand
    // against the parameter table.
    auto expected = host.defaults;
    for (const auto& [id, value] : { std::pair{ "cutoff", 1200.0f }, { "e1s", 0.8f }, { "volume", -6.0f } })
        if (expected.count (uri + ":" + id) == 0 || expected[uri + ":" + id] != value)
            fail (std::string ("the description's default for ") + id + " is not " + std::to_string (value));

    // A sound of the host's own, set through patch:Set and saved.
    const std::map<std::string, float> edits = { { uri + ":cutoff", 2186.0f }, { uri + ":reso", 0.3f }, { uri + ":vmode", 1.0f }, { uri + ":volume", -12.0f } };
    StoredState saved;
    {
        Instance first (host);
        if (! first.ok())
        {
            std::printf ("FAIL cannot instantiate %s\n", uri.c_str());
            return 1;
        }
        compare ("after instantiation", expected, first.runAsHostAfterChange());

        for (const auto& [property, value] : edits)
            first.setParameter (property, value);
        std::map<std::string, float> ignored;
        first.run (kFullCapacity, ignored);
        saved = first.save();
        if (saved.empty())
            fail ("the plug-in saved no state");
    }

    // A second instance restores it, as a host reopening a session does.
    Instance second (host);
    if (! second.ok())
    {
        std::printf ("FAIL cannot instantiate %s a second time\n", uri.c_str());
        return 1;
    }
    compare ("second instance, after instantiation", expected, second.runAsHostAfterChange());
    if (! second.restore (saved))
        fail ("the plug-in refused its own state");
    for (const auto& [property, value] : edits)
        expected[property] = value;
    compare ("after restoring a state", expected, second.runAsHostAfterChange());

    std::printf ("%s\n", failures == 0 ? "every value reached the host after each short first run" : "FAILED");
    return failures == 0 ? 0 : 1;
}

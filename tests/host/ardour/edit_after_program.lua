-- A session with Kelvo (VST3) on a MIDI track: load the factory program
-- "Acid Patch", move VCF Cutoff to 0.6 (normalised, 2186 Hz) from the host,
-- save. Run by ardour_reopen.sh; prints the cutoff it leaves.
local dir = os.getenv ("KELVO_ARDOUR_SESSION")
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
local s = create_session (dir, "kelvo", 48000)
assert (s, "cannot create the session")
local info = ARDOUR.LuaAPI.new_plugin_info ("Kelvo", ARDOUR.PluginType.VST3)
assert (not info:isnil (), "Kelvo (VST3) not found: scan it first")
local tracks = s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
    true, info, nil, nil, 1, "Kelvo", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local insert = tracks:front ():the_instrument ():to_insert ()
local plugin = insert:plugin (0)
local cutoff
for i = 0, plugin:parameter_count () - 1 do
  if plugin:parameter_label (i) == "VCF Cutoff" then cutoff = i end
end
assert (plugin:load_preset (plugin:preset_by_label ("Acid Patch")), "cannot load Acid Patch")
ARDOUR.LuaAPI.usleep (300000)
print ("after the program: cutoff", (ARDOUR.LuaAPI.get_plugin_insert_param (insert, cutoff, false)))
ARDOUR.LuaAPI.set_plugin_insert_param (insert, cutoff, 0.6)
ARDOUR.LuaAPI.usleep (300000)
print ("after the edit: cutoff", (ARDOUR.LuaAPI.get_plugin_insert_param (insert, cutoff, false)))
s:save_state ("", false, false, false, false, false)
close_session ()

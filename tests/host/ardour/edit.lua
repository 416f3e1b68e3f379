-- A session with Kelvo on a MIDI track: optionally load a factory program,
-- move VCF Cutoff from the host, save. Run by ardour_reopen.sh, which sets
--   KELVO_ARDOUR_SESSION  the session folder
--   KELVO_FORMAT          LV2 or VST3
--   KELVO_PROGRAM         a factory program's name, or empty for none
--   KELVO_CUTOFF          the host's value for the cutoff (VST3: 0..1, LV2: Hz)
-- and prints the cutoff the host holds.
local dir = os.getenv ("KELVO_ARDOUR_SESSION")
local format = os.getenv ("KELVO_FORMAT")
local program = os.getenv ("KELVO_PROGRAM")
local value = tonumber (os.getenv ("KELVO_CUTOFF"))

-- The host's control for the cutoff: VST3 names it, LV2 gives the property's URI.
function cutoff_control (insert)
  local automatable = insert:to_automatable ()
  for parameter in automatable:all_automatable_params ():iter () do
    local control = automatable:automation_control (parameter, false)
    local name = control:name ()
    if name == "VCF Cutoff" or name:sub (-7) == ":cutoff" then return control end
  end
  assert (false, "no cutoff control")
end

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
local s = create_session (dir, "kelvo", 48000)
assert (s, "cannot create the session")
local info = ARDOUR.LuaAPI.new_plugin_info ("Kelvo", ARDOUR.PluginType[format])
assert (not info:isnil (), "Kelvo (" .. format .. ") not found")
local tracks = s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
    true, info, nil, nil, 1, "Kelvo", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local insert = tracks:front ():the_instrument ():to_insert ()
local cutoff = cutoff_control (insert)
if program ~= "" then
  local plugin = insert:plugin (0)
  assert (plugin:load_preset (plugin:preset_by_label (program)), "cannot load " .. program)
  ARDOUR.LuaAPI.usleep (300000)
end
cutoff:set_value (value, PBD.GroupControlDisposition.NoGroup)
ARDOUR.LuaAPI.usleep (300000)
print ("edited: host cutoff", cutoff:get_value ())
s:save_state ("", false, false, false, false, false)
close_session ()

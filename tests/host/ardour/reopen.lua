-- Reopens the session edit.lua saved, prints the cutoff the host holds and
-- saves a snapshot "reopened", from which ardour_reopen.sh reads the state
-- the plug-in itself holds.
local dir = os.getenv ("KELVO_ARDOUR_SESSION")
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
local s = load_session (dir, "kelvo")
assert (s, "cannot open the session")
ARDOUR.LuaAPI.usleep (500000)
for route in s:get_routes ():iter () do
  local instrument = route:the_instrument ()
  if not instrument:isnil () then
    local automatable = instrument:to_insert ():to_automatable ()
    for parameter in automatable:all_automatable_params ():iter () do
      local control = automatable:automation_control (parameter, false)
      local name = control:name ()
      if name == "VCF Cutoff" or name:sub (-7) == ":cutoff" then
        print ("reopened: host cutoff", control:get_value (), "last preset", instrument:to_insert ():plugin (0):last_preset ().label)
      end
    end
  end
end
s:save_state ("reopened", false, false, false, false, false)
close_session ()

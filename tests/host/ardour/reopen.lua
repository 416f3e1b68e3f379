-- Reopens the session edit_after_program.lua saved and prints Kelvo's cutoff.
local dir = os.getenv ("KELVO_ARDOUR_SESSION")
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
local s = load_session (dir, "kelvo")
assert (s, "cannot open the session")
ARDOUR.LuaAPI.usleep (500000)
for route in s:get_routes ():iter () do
  local instrument = route:the_instrument ()
  if not instrument:isnil () then
    local insert = instrument:to_insert ()
    local plugin = insert:plugin (0)
    for i = 0, plugin:parameter_count () - 1 do
      if plugin:parameter_label (i) == "VCF Cutoff" then
        print ("after reopening: cutoff", (ARDOUR.LuaAPI.get_plugin_insert_param (insert, i, false)),
               "last preset", plugin:last_preset ().label)
      end
    end
  end
end
close_session ()

-- One client's flood for bench/searches/run.sh: place searches of every two-letter text a-z in
-- turn (or address lookups when LOCATE is set), all as the client named in X-Forwarded-For.
local letters = "abcdefghijklmnopqrstuvwxyz"
local n = 0
local locate = os.getenv("LOCATE") == "1"
local address = os.getenv("FLOODER") or "1.1.1.1"

request = function()
  n = n + 1
  local path
  if locate then
    path = "/api/0.5/locate?&v4=en"
  else
    local i = n % 676
    local first = math.floor(i / 26) + 1
    local second = (i % 26) + 1
    path = "/api/0.5/places?&q=" .. letters:sub(first, first) .. letters:sub(second, second) .. "&v4=en"
  end
  return wrk.format("GET", path, { ["X-Forwarded-For"] = address })
end

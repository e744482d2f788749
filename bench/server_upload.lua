-- wrk script for bench/server_load.sh: uploads the prepared bodies in turn,
-- each under its own contributor "Uuid", one connection per request.
-- Arguments after "--": the folder of body_NNN.bin and their count.
local requests = {}
local next_index = 1
local failures = 0

function init(args)
  local dir, count = args[1], tonumber(args[2])
  for i = 0, count - 1 do
    local f = assert(io.open(string.format("%s/body_%03d.bin", dir, i), "rb"))
    local body = f:read("*all")
    f:close()
    local headers = {
      ["Uuid"] = string.format("BE0C%04X-00000000-00000000-%08X", i, i),
      ["Content-Type"] = "application/octet-stream",
      ["Connection"] = "close",
    }
    requests[#requests + 1] = wrk.format("POST", "/", headers, body)
  end
  -- Each thread starts at another body.
  next_index = math.random(#requests)
end

function request()
  local r = requests[next_index]
  next_index = next_index % #requests + 1
  return r
end

function response(status, headers, body)
  if status ~= 200 then failures = failures + 1 end
end

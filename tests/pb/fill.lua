-- Builds a populated message table from the schema alone: every field set to a non-default
-- value, three elements in every list and map, sub-messages down to a chosen depth.
local fill = {}

local function enumValue(pb, enumType, n)
  local names = {}
  for name, number in pb.fields(enumType) do
    if number ~= 0 then names[#names + 1] = name end
  end
  if #names == 0 then return 0 end
  return names[(n - 1) % #names + 1]
end

-- One value of a field's type; `n` varies the value between elements.
local function scalar(pb, ftype, n)
  if ftype == "int32" or ftype == "sint32" or ftype == "sfixed32" then return 100 + n
  elseif ftype == "uint32" or ftype == "fixed32" then return 200 + n
  elseif ftype == "int64" or ftype == "sint64" or ftype == "sfixed64" then return 1000000000000 + n
  elseif ftype == "uint64" or ftype == "fixed64" then return 2000000000000 + n
  elseif ftype == "float" or ftype == "double" then return n + 0.5
  elseif ftype == "bool" then return true
  elseif ftype == "string" then return "text" .. n
  elseif ftype == "bytes" then return "\1\2" .. n
  end
  local _, _, kind = pb.type(ftype)
  if kind == "enum" then return enumValue(pb, ftype, n) end
  return nil
end

-- fill.message(pb, typeName, depth): the message itself is depth 1; sub-messages are filled while
-- their depth stays within `depth`, deeper ones are left out.
function fill.message(pb, typeName, depth, level)
  level = level or 1
  local msg = {}
  local n = 0
  for name, _, ftype, _, label in pb.fields(typeName) do
    n = n + 1
    local _, _, kind = pb.type(ftype)
    if kind == "map" then
      local _, _, ktype = pb.field(ftype, "key")
      local _, _, vtype = pb.field(ftype, "value")
      local _, _, vkind = pb.type(vtype)
      if vkind ~= "message" or level < depth then
        local map = {}
        for i = 1, 3 do
          local v
          if vkind == "message" then v = fill.message(pb, vtype, depth, level + 1)
          else v = scalar(pb, vtype, n + i) end
          map[scalar(pb, ktype, i)] = v
        end
        msg[name] = map
      end
    elseif kind == "message" then
      if level < depth then
        if label == "repeated" then
          msg[name] = {}
          for i = 1, 3 do msg[name][i] = fill.message(pb, ftype, depth, level + 1) end
        else
          msg[name] = fill.message(pb, ftype, depth, level + 1)
        end
      end
    elseif label == "repeated" or label == "packed" then
      msg[name] = { scalar(pb, ftype, n), scalar(pb, ftype, n + 1), scalar(pb, ftype, n + 2) }
    else
      msg[name] = scalar(pb, ftype, n)
    end
  end
  return msg
end

return fill

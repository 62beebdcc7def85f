-- Cases for the "pb" module. Each case gets the module with the test schemas (tests/pb/proto)
-- and pb_game loaded and every option at its default. Run by the GoogleTest driver inside the host
-- and by the stock lua5.4 interpreter against pb.so.
local M = {}

-- Errors point at the case line that called the check (level 3: fail, the check, the case).
local function fail(fmt, ...) error(string.format(fmt, ...), 3) end

local function show(v)
  if type(v) == "string" then return string.format("%q", v) end
  return tostring(v) .. " (" .. (math.type(v) or type(v)) .. ")"
end

-- Deep equality that also tells integers from floats.
local function same(a, b, path)
  if type(a) ~= type(b) or math.type(a) ~= math.type(b) then
    return false, path .. ": " .. show(a) .. " vs " .. show(b)
  end
  if type(a) ~= "table" then
    if a == b then return true end
    return false, path .. ": " .. show(a) .. " vs " .. show(b)
  end
  for k, v in pairs(a) do
    local ok, why = same(v, b[k], path .. "." .. tostring(k))
    if not ok then return false, why end
  end
  for k, v in pairs(b) do
    if a[k] == nil then return false, path .. "." .. tostring(k) .. ": missing, expected " .. show(v) end
  end
  return true
end

local function eq(actual, expected, what)
  local ok, why = same(actual, expected, what or "value")
  if not ok then fail("%s", why) end
end

local function hex(pb, bytes) return pb.tohex(bytes) end

-- The call must raise an error whose text holds every one of the given pieces.
local function raises(fn, ...)
  local ok, err = pcall(fn)
  if ok then fail("expected an error, got success") end
  err = tostring(err)
  for _, piece in ipairs({ ... }) do
    if not err:find(piece, 1, true) then fail("error %q lacks %q", err, piece) end
  end
end

-- The options every case starts from (the module's defaults).
function M.reset(pb)
  for _, o in ipairs({ "enum_as_name", "int64_as_number", "auto_default_values", "no_encode_default_values",
                       "no_decode_default_array", "no_decode_default_message" }) do
    pb.option(o)
  end
end

local ZERO_SCALARS = {
  I32 = 0, I64 = 0, U32 = 0, U64 = 0, S32 = 0, S64 = 0, B = false, F = 0.0, D = 0.0, Str = "", Raw = "",
  Fx32 = 0, Fx64 = 0, Sfx32 = 0, Sfx64 = 0, C = "Color_None",
}

M.cases = {
  { "proto3 scalars decode to zero values, sub-messages and lists stay absent", function(pb)
    eq(pb.decode("pbtest.Scalars", ""), ZERO_SCALARS)
    eq(pb.decode("pbtest.Lists", ""), {})
    eq(pb.decode(".pbtest.Maps", ""), {})
    eq(pb.defaults("pbtest.Scalars"), ZERO_SCALARS)
  end },

  { "default options for absent values", function(pb)
    pb.option "decode_default_array"
    eq(pb.decode("pbtest.Lists", ""), { Nums = {}, Loose = {}, Bigs = {}, Floats = {}, Colors = {}, Names = {}, Items = {} })
    eq(pb.decode("pbtest.Maps", ""), { ById = {}, Counts = {}, Wide = {}, Pairs = {}, Far = {} })
    pb.option "no_decode_default_array"
    pb.option "decode_default_message"
    local t = pb.decode("pbtest.Scalars", "")
    eq(t.Sub, { Id = 0, Name = "", Tint = "Color_None" }, "Sub")
    -- A message that holds itself gets one level of defaults, not an endless chain.
    local tree = pb.decode("pbtest.Tree", "")
    eq(tree.Label, "")
    eq(tree.Left, { Label = "" }, "Left")
    pb.option "no_decode_default_message"
    pb.option "no_default_values"
    eq(pb.decode("pbtest.Scalars", ""), {})
    eq(pb.decode("pbtest.Scalars", "\x08\x05"), { I32 = 5 })
    pb.option "use_default_values"
    eq(pb.decode("pbtest.Scalars", "\x08\x05").Str, "")
  end },

  { "proto2 explicit defaults apply only with use_default_values", function(pb)
    eq(pb.decode("pbtest2.Legacy", ""), {})
    pb.option "use_default_values"
    eq(pb.decode("pbtest2.Legacy", ""), { Count = 7, Title = "none", Lvl = "High" })
    local _, number, ftype, default, label = pb.field("pbtest2.Legacy", "Count")
    eq({ number, ftype, default, label }, { 1, "int32", 7, "optional" })
    -- proto2 repeated numbers are written unpacked unless marked packed.
    eq(hex(pb, pb.encode("pbtest2.Legacy", { Nums = { 1, 2 }, PackedNums = { 3, 4 } })), "30 01 30 02 3A 02 03 04")
  end },

  { "decoding into a given table keeps what the input does not carry", function(pb)
    local t = { Str = "kept", Other = 1 }
    local r = pb.decode("pbtest.Scalars", "\x08\x07", t)
    if r ~= t then fail("a new table was returned") end
    eq(t.I32, 7)
    eq(t.Str, "kept")
    eq(t.Other, 1)
    eq(t.B, false)
  end },

  { "enumerations by name and by number", function(pb)
    local byName = pb.encode("pbtest.Scalars", { C = "Blue" })
    eq(hex(pb, byName), "80 01 03")
    eq(pb.encode("pbtest.Scalars", { C = 3 }), byName)
    eq(pb.decode("pbtest.Scalars", byName).C, "Blue")
    -- A number the enumeration lacks decodes to the number and encodes back unchanged.
    local odd = pb.decode("pbtest.Scalars", "\x80\x01\x09")
    eq(odd.C, 9)
    eq(hex(pb, pb.encode("pbtest.Scalars", odd)), "80 01 09")
    eq(pb.encode("pbtest.Scalars", { C = "Color_None" }), "")
    pb.option "enum_as_value"
    eq(pb.decode("pbtest.Scalars", byName).C, 3)
    eq(pb.decode("pbtest.Scalars", "").C, 0)
    pb.option "enum_as_name"
    eq(pb.enum("pbtest.Color", "Red"), 1)
    eq(pb.enum(".pbtest.Color", 2), "Green")
    eq(pb.enum("pbtest.Color", "Purple"), nil)
    eq(pb.enum("pbtest.Color", 42), nil)
    raises(function() pb.encode("pbtest.Scalars", { C = "Purple" }) end, "Purple", "'C'")
    eq(pb.decode("pbtest.Lists", pb.encode("pbtest.Lists", { Colors = { "Red", 3, "Green" } })).Colors,
       { "Red", "Blue", "Green" })
  end },

  { "int32 -1 takes ten bytes, sint32 -1 one", function(pb)
    local bytes = pb.encode("pbtest.Scalars", { I32 = -1 })
    eq(hex(pb, bytes), "08 FF FF FF FF FF FF FF FF FF 01")
    eq(pb.decode("pbtest.Scalars", bytes).I32, -1)
    eq(hex(pb, pb.encode("pbtest.Scalars", { S32 = -1 })), "28 01")
    eq(pb.decode("pbtest.Scalars", "\x28\x01").S32, -1)
    -- An int32 read from a 64-bit varint keeps its low 32 bits.
    eq(pb.decode("pbtest.Scalars", "\x08\x80\x80\x80\x80\x10").I32, 0)
    eq(pb.decode("pbtest.Scalars", "\x18\xFF\xFF\xFF\xFF\x0F").U32, 4294967295)
  end },

  { "int64 and uint64 extremes", function(pb)
    local t = { I64 = math.mininteger, S64 = math.maxinteger, U64 = -1, Fx64 = -1, Sfx64 = math.mininteger }
    local bytes = pb.encode("pbtest.Scalars", t)
    local back = pb.decode("pbtest.Scalars", bytes)
    eq({ back.I64, back.S64, back.U64, back.Fx64, back.Sfx64 }, { math.mininteger, math.maxinteger, -1, -1, math.mininteger })
    eq(hex(pb, pb.encode("pbtest.Scalars", { U64 = -1 })), "20 FF FF FF FF FF FF FF FF FF 01")
    -- "#"-prefixed decimal and hexadecimal strings are accepted on encode.
    eq(pb.encode("pbtest.Scalars", { U64 = "#18446744073709551615" }), pb.encode("pbtest.Scalars", { U64 = -1 }))
    eq(pb.encode("pbtest.Scalars", { I64 = "#-9223372036854775808" }), pb.encode("pbtest.Scalars", { I64 = math.mininteger }))
    eq(pb.encode("pbtest.Scalars", { I64 = "#0x10" }), pb.encode("pbtest.Scalars", { I64 = 16 }))
    eq(pb.encode("pbtest.Scalars", { I64 = "12" }), pb.encode("pbtest.Scalars", { I64 = 12 }))
    pb.option "int64_as_string"
    back = pb.decode("pbtest.Scalars", bytes)
    eq({ back.I64, back.U64 }, { "#-9223372036854775808", "#18446744073709551615" })
    eq(pb.decode("pbtest.Scalars", pb.encode("pbtest.Scalars", { I64 = 5, U64 = 4294967295 })).U64, 4294967295)
    eq(pb.decode("pbtest.Scalars", pb.encode("pbtest.Scalars", { I64 = -5 })).I64, -5)
    eq(pb.encode("pbtest.Scalars", back), bytes)
    pb.option "int64_as_hexstring"
    back = pb.decode("pbtest.Scalars", bytes)
    eq({ back.I64, back.U64 }, { "#-0x8000000000000000", "#0xFFFFFFFFFFFFFFFF" })
    eq(pb.encode("pbtest.Scalars", back), bytes)
    pb.option "int64_as_number"
    eq(pb.decode("pbtest.Scalars", bytes).U64, -1)
  end },

  { "scalar kinds round-trip", function(pb)
    local t = { U32 = 4000000000, B = true, F = 1.5, D = -2.25, Str = "héllo", Raw = "\0\1\255",
                Fx32 = 4294967295, Sfx32 = -7, S64 = -123456789012 }
    local back = pb.decode("pbtest.Scalars", pb.encode("pbtest.Scalars", t))
    for k, v in pairs(t) do eq(back[k], v, k) end
    -- Floats are written when not zero: both zeros are left out, NaN is written.
    eq(pb.encode("pbtest.Scalars", { F = -0.0, D = 0.0 }), "")
    local nan = pb.encode("pbtest.Scalars", { F = 0 / 0 })
    eq(#nan, 5)
    local f = pb.decode("pbtest.Scalars", nan).F
    if f == f then fail("NaN did not come back") end
    eq(math.type(pb.decode("pbtest.Scalars", "\x45\x00\x00\x20\x40").F), "float")
  end },

  { "encode_default_values writes fields equal to their default", function(pb)
    eq(pb.encode("pbtest.Scalars", { I32 = 0, Str = "", B = false }), "")
    pb.option "encode_default_values"
    eq(hex(pb, pb.encode("pbtest.Scalars", { I32 = 0, B = false, Str = "" })), "08 00 38 00 52 00")
  end },

  { "maps", function(pb)
    local m = { ById = { [2] = { Id = 2, Name = "b" }, [1] = { Id = 1 } }, Counts = { b = 2, a = 1 },
                Wide = { [-1] = math.mininteger, [0] = 5 }, Pairs = { [5] = 7 } }
    local bytes = pb.encode("pbtest.Maps", m)
    local back = pb.decode("pbtest.Maps", bytes)
    eq(back.ById[2], { Id = 2, Name = "b", Tint = "Color_None" }, "ById[2]")
    eq(back.Counts, { a = 1, b = 2 })
    eq(back.Wide, { [-1] = math.mininteger, [0] = 5 })
    eq(hex(pb, pb.encode("pbtest.Maps", { Pairs = { [5] = 7 } })), "7A 04 08 05 10 07")
    -- Field 1000 takes a two-byte tag.
    eq(hex(pb, pb.encode("pbtest.Maps", { Far = { [5] = 7 } })), "C2 3E 04 08 05 10 07")
    -- Entries are written in key order (uint64 keys as unsigned), so equal tables give equal bytes.
    eq(hex(pb, pb.encode("pbtest.Maps", { Counts = { b = 2, a = 1 } })), "12 05 0A 01 61 10 01 12 05 0A 01 62 10 02")
    eq(hex(pb, pb.encode("pbtest.Maps", { Wide = { [-1] = 1, [3] = 2 } })),
       "1A 04 08 03 10 02 1A 0D 08 FF FF FF FF FF FF FF FF FF 01 10 01")
    -- A key that comes again replaces the earlier value; a missing key or value takes its default.
    eq(pb.decode("pbtest.Maps", "\x7A\x04\x08\x05\x10\x07\x7A\x04\x08\x05\x10\x08").Pairs, { [5] = 8 })
    eq(pb.decode("pbtest.Maps", "\x7A\x02\x10\x09").Pairs, { [0] = 9 })
    eq(pb.decode("pbtest.Maps", "\x0A\x02\x08\x04").ById, { [4] = { Id = 0, Name = "", Tint = "Color_None" } })
    -- Value before key, a value whose entry goes on, and a message value given twice (merged).
    eq(pb.decode("pbtest.Maps", "\x7A\x04\x10\x07\x08\x05").Pairs, { [5] = 7 })
    eq(pb.decode("pbtest.Maps", "\x7A\x06\x08\x05\x10\x07\x08\x06").Pairs, { [6] = 7 })
    eq(pb.decode("pbtest.Maps", "\x0A\x0B\x08\x04\x12\x02\x08\x01\x12\x03\x12\x01a").ById,
       { [4] = { Id = 1, Name = "a", Tint = "Color_None" } })
    -- Entry fields the entry type does not declare are skipped.
    eq(pb.decode("pbtest.Maps", "\x7A\x06\x08\x05\x18\x01\x10\x07").Pairs, { [5] = 7 })
    raises(function() pb.encode("pbtest.Maps", { Counts = { [1] = 2 } }) end, "'Counts'", "string expected")
    raises(function() pb.encode("pbtest.Maps", { Pairs = { [1] = "x" } }) end, "'Pairs'")
    raises(function() pb.encode("pbtest.Maps", { ById = { [1] = 5 } }) end, "'ById'", "table expected")
  end },

  { "repeated numbers: packed and unpacked", function(pb)
    eq(hex(pb, pb.encode("pbtest.Lists", { Nums = { 1, 2, 300 } })), "0A 04 01 02 AC 02")
    eq(pb.decode("pbtest.Lists", "\x08\x01\x08\x02").Nums, { 1, 2 })
    -- Both forms in one input append in input order.
    eq(pb.decode("pbtest.Lists", "\x08\x01\x0A\x02\x02\x03\x08\x04").Nums, { 1, 2, 3, 4 })
    eq(pb.encode("pbtest.Lists", { Nums = {} }), "")
    eq(hex(pb, pb.encode("pbtest.Lists", { Loose = { 1, 2 } })), "10 01 10 02")
    eq(pb.decode("pbtest.Lists", "\x12\x02\x01\x02").Loose, { 1, 2 })
    local t = { Bigs = { -1, 0, 5 }, Floats = { 0.5, -1.0 }, Names = { "a", "", "c" }, Items = { { Id = 1 }, {} } }
    local back = pb.decode("pbtest.Lists", pb.encode("pbtest.Lists", t))
    eq(back.Bigs, t.Bigs)
    eq(back.Floats, t.Floats)
    eq(back.Names, t.Names)
    eq(back.Items, { { Id = 1, Name = "", Tint = "Color_None" }, { Id = 0, Name = "", Tint = "Color_None" } })
    -- Elements equal to the default are still elements.
    eq(hex(pb, pb.encode("pbtest.Lists", { Nums = { 0, 0 } })), "0A 02 00 00")
    raises(function() pb.decode("pbtest.Lists", "\x0A\x02\x01\x80") end, "'Nums'", "offset 3")
  end },

  { "nested messages", function(pb)
    local tree = { Label = "root", Left = { Label = "l", Left = { Label = "ll" } }, Right = {},
                   Kids = { { Label = "k1" }, { Label = "k2", Kids = { { Label = "k21" } } } } }
    local back = pb.decode("pbtest.Tree", pb.encode("pbtest.Tree", tree))
    eq(back.Left.Left.Label, "ll")
    eq(back.Kids[2].Kids[1].Label, "k21")
    eq(back.Right, { Label = "" })
    eq(back.Left.Right, nil)
    -- A present but empty sub-message is written as tag and zero length.
    eq(hex(pb, pb.encode("pbtest.Scalars", { Sub = {} })), "8A 01 00")
    -- A singular sub-message that occurs twice is merged.
    eq(pb.decode("pbtest.Scalars", "\x8A\x01\x02\x08\x05\x8A\x01\x03\x12\x01\x78").Sub,
       { Id = 5, Name = "x", Tint = "Color_None" })
    -- A long sub-message gets a two-byte length.
    local long = string.rep("z", 200)
    eq(pb.decode("pbtest.Scalars", pb.encode("pbtest.Scalars", { Sub = { Name = long } })).Sub.Name, long)
    -- A table that holds itself is refused, not followed for ever.
    local loop = { Label = "x" }
    loop.Left = loop
    raises(function() pb.encode("pbtest.Tree", loop) end, "nested deeper")
    raises(function() pb.decode("pbtest.Tree", string.rep("\x12\x00", 1) .. string.rep("\x12", 200)) end, "offset")
  end },

  { "unknown fields are skipped", function(pb)
    local v2 = pb.encode("pbtest.InnerV2", { Id = 4, Name = "n", Tint = "Red", Extra = -9, Notes = { "a", "b" },
                                             More = { Id = 1 }, Stamp = 77, Ratio = 0.25 })
    eq(pb.decode("pbtest.Inner", v2), { Id = 4, Name = "n", Tint = "Red" })
    -- A group (wire types 3 and 4) and a declared number with the wrong wire type are skipped too.
    eq(pb.decode("pbtest.Inner", "\x08\x02\x63\x08\x01\x64\x0A\x01\x41\x12\x01\x79"), { Id = 2, Name = "y", Tint = "Color_None" })
    -- Keys of the table that are not fields are left out of the encoding.
    eq(pb.encode("pbtest.Inner", { Id = 1, Bogus = { 1, 2 }, [3] = "x" }), "\x08\x01")
  end },

  { "malformed input raises errors that name the field or the offset", function(pb)
    raises(function() pb.decode("pbtest.Scalars", "\x08") end, "'I32'", "offset 0")
    raises(function() pb.decode("pbtest.Scalars", "\x08\x01\x52\x05ab") end, "'Str'", "offset 2")
    raises(function() pb.decode("pbtest.Scalars", "\x8A\x01\x02\x08\xFF") end, "'Id'", "offset 3")
    raises(function() pb.decode("pbtest.Scalars", "\x8A\x01\x05\x08\x01") end, "'Sub'", "offset 0")
    raises(function() pb.decode("pbtest.Scalars", "\x08\x01\x00") end, "offset 2")
    raises(function() pb.decode("pbtest.Scalars", "\x0F\x01") end, "offset 0")
    raises(function() pb.decode("pbtest.Scalars", "\x45\x00\x00") end, "'F'")
    raises(function() pb.decode("pbtest.Scalars", "\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01") end, "'I32'")
    raises(function() pb.decode("pbtest.Inner", "\x08\x02\x63\x08\x01") end, "offset 2")
    raises(function() pb.decode("pbtest.Maps", "\x0A\x05\x08\x01\x12\x05\x01") end, "'ById'")
  end },

  { "values of the wrong type raise errors that name the field", function(pb)
    raises(function() pb.encode("pbtest.Scalars", { I32 = "abc" }) end, "'I32'", "'abc'")
    raises(function() pb.encode("pbtest.Scalars", { I32 = 1.5 }) end, "'I32'", "integer")
    raises(function() pb.encode("pbtest.Scalars", { I64 = {} }) end, "'I64'", "got table")
    raises(function() pb.encode("pbtest.Scalars", { F = "x" }) end, "'F'", "number expected")
    raises(function() pb.encode("pbtest.Scalars", { Str = 5 }) end, "'Str'", "string expected")
    raises(function() pb.encode("pbtest.Scalars", { B = "yes" }) end, "'B'", "boolean expected")
    raises(function() pb.encode("pbtest.Scalars", { Sub = 5 }) end, "'Sub'", "table expected")
    raises(function() pb.encode("pbtest.Scalars", { Sub = { Name = true } }) end, "'Name'")
    raises(function() pb.encode("pbtest.Scalars", { C = {} }) end, "'C'")
    raises(function() pb.encode("pbtest.Lists", { Nums = "1,2" }) end, "'Nums'", "table expected")
    raises(function() pb.encode("pbtest.Lists", { Nums = { 1, "x" } }) end, "'Nums'")
    raises(function() pb.encode("pbtest.Lists", { Items = { 1 } }) end, "'Items'")
    raises(function() pb.encode("pbtest.Nope", {}) end, "pbtest.Nope", "does not exist")
    raises(function() pb.decode("pbtest.Nope", "") end, "pbtest.Nope")
    raises(function() pb.encode("pbtest.Color", {}) end, "enumeration")
    raises(function() pb.encode("pbtest.Inner", 5) end, "table expected")
    -- Whole-number floats are integers; true and false stand for 1 and 0 nowhere but bools.
    eq(pb.encode("pbtest.Scalars", { I32 = 3.0 }), "\x08\x03")
    eq(pb.encode("pbtest.Scalars", { B = 1 }), "\x38\x01")
  end },

  { "type information", function(pb)
    eq({ pb.type("pbtest.Maps") }, { ".pbtest.Maps", "Maps", "message" })
    eq({ pb.type(".pbtest.Maps.ByIdEntry") }, { ".pbtest.Maps.ByIdEntry", "ByIdEntry", "map" })
    eq({ pb.type("pbtest.Color") }, { ".pbtest.Color", "Color", "enum" })
    eq(pb.type("pbtest.Missing"), nil)
    local seen = {}
    for name, base, kind in pb.types() do seen[name] = kind end
    eq({ seen[".pbtest.Inner"], seen[".pbtest.Maps.PairsEntry"], seen[".pbtest2.Level"] }, { "message", "map", "enum" })
    eq({ pb.field("pbtest.Lists", "Nums") }, { "Nums", 1, "int32", nil, "packed" })
    eq({ pb.field("pbtest.Lists", "Loose") }, { "Loose", 2, "int32", nil, "repeated" })
    eq({ pb.field("pbtest.Lists", "Items") }, { "Items", 7, ".pbtest.Inner", nil, "repeated" })
    eq({ pb.field("pbtest.Scalars", "C") }, { "C", 16, ".pbtest.Color", nil, "optional" })
    eq({ pb.field("pbtest.Maps", "ById") }, { "ById", 1, ".pbtest.Maps.ByIdEntry", nil, "repeated" })
    eq(pb.field("pbtest.Lists", "Missing"), nil)
    local names = {}
    for name, number in pb.fields("pbtest.Inner") do names[#names + 1] = name .. "=" .. number end
    eq(table.concat(names, " "), "Id=1 Name=2 Tint=3")
    local values = {}
    for name, number in pb.fields("pbtest.Color") do values[#values + 1] = name .. "=" .. number end
    eq(table.concat(values, " "), "Color_None=0 Red=1 Green=2 Blue=3")
  end },

  { "tohex and fromhex", function(pb)
    eq(pb.tohex("\x0A\x04\xFF"), "0A 04 FF")
    eq(pb.tohex(""), "")
    eq(pb.fromhex("0a 04 ff"), "\x0A\x04\xFF")
    eq(pb.fromhex("0A04FF"), "\x0A\x04\xFF")
    eq(pb.fromhex(pb.tohex("any\0bytes")), "any\0bytes")
    raises(function() pb.fromhex("0A 4") end, "odd")
    raises(function() pb.fromhex("0G") end, "offset 1")
  end },

  { "load and clear", function(pb)
    local ok, offset = pb.load("\x0A\x05\x0A\x03ab")
    if ok then fail("a truncated descriptor set loaded") end
    if type(offset) ~= "number" then fail("no offset with the failure") end
    eq(pb.type("pbtest.Inner") ~= nil, true)
    -- Descriptors built by hand: file "h.proto", package "h", message "M" { int32 v = 1; }.
    local field = "\x0A\x01v\x18\x01\x20\x01\x28\x05"
    local msg = "\x0A\x01M\x12" .. string.char(#field) .. field
    local file = "\x0A\x07h.proto\x12\x01h\x22" .. string.char(#msg) .. msg .. "\x62\x06proto3"
    eq(pb.load("\x0A" .. string.char(#file) .. file), true)
    eq(pb.decode("h.M", pb.encode("h.M", { v = 3 })), { v = 3 })
    eq(pb.decode("h.M", ""), { v = 0 })
    pb.clear("pbtest.Inner")
    eq(pb.type("pbtest.Inner"), nil)
    raises(function() pb.encode("pbtest.Scalars", { Sub = { Id = 1 } }) end, "not loaded", "'Sub'")
    eq(pb.encode("pbtest.Scalars", { I32 = 1 }), "\x08\x01")
    pb.clear()
    eq(pb.type("pbtest.Scalars"), nil)
    local count = 0
    for _ in pb.types() do count = count + 1 end
    eq(count, 0)
    raises(function() pb.encode("pbtest.Scalars", {}) end, "does not exist")
  end },

  { "a reloaded type replaces the field names and enumeration values used before", function(pb)
    local function ld(tag, body) return string.char(tag, #body) .. body end
    -- file "r.proto", package "r": enum E { Z = 0; A = <a>; } message M { E <name> = 1; }
    local function file(a, name)
      local enum = ld(0x0A, "E") .. ld(0x12, ld(0x0A, "Z") .. "\x10\x00") .. ld(0x12, ld(0x0A, "A") .. "\x10" .. string.char(a))
      local field = ld(0x0A, name) .. "\x18\x01\x20\x01\x28\x0E" .. ld(0x32, ".r.E")
      local msg = ld(0x0A, "M") .. ld(0x12, field)
      return ld(0x0A, ld(0x0A, "r.proto") .. ld(0x12, "r") .. ld(0x22, msg) .. ld(0x2A, enum) .. ld(0x62, "proto3"))
    end
    eq(pb.load(file(1, "e")), true)
    eq(pb.encode("r.M", { e = "A" }), "\x08\x01")
    eq(pb.decode("r.M", "\x08\x01"), { e = "A" })
    eq(pb.load(file(2, "f")), true)
    eq(pb.encode("r.M", { e = "A", f = "A" }), "\x08\x02")
    eq(pb.decode("r.M", "\x08\x02"), { f = "A" })
  end },

  { "random input decodes or raises, never more", function(pb)
    math.randomseed(7)
    local seeds = { pb.encode("pbtest.Maps", { ById = { [1] = { Id = 1, Name = "a" } }, Counts = { x = 1 }, Far = { [2] = 3 } }),
                    pb.encode("pbtest.Lists", { Nums = { 1, 300 }, Names = { "n" }, Items = { { Id = 2 } } }),
                    pb.encode("pbtest.Tree", { Label = "t", Left = { Label = "l" }, Kids = { { Label = "k" } } }) }
    local types = { "pbtest.Maps", "pbtest.Lists", "pbtest.Tree", "pbtest.Scalars" }
    for i = 1, 3000 do
      local s = seeds[i % #seeds + 1]
      local bytes = {}
      for j = 1, #s do bytes[j] = s:byte(j) end
      for _ = 1, math.random(1, 4) do bytes[math.random(1, #bytes)] = math.random(0, 255) end
      local data = string.char(table.unpack(bytes)):sub(1, math.random(0, #bytes))
      local ok, err = pcall(pb.decode, types[i % #types + 1], data)
      if not ok and not tostring(err):find("pb.decode", 1, true) then fail("unexpected error %s", err) end
    end
  end },

  { "damaged descriptor sets load or fail with an offset, and what loads works", function(pb)
    local set = assert(PB_TEST_DESCRIPTORS, "the runner sets PB_TEST_DESCRIPTORS")
    math.randomseed(11)
    local failed = 0
    for i = 1, 300 do
      local bytes = { set:byte(1, -1) }
      for _ = 1, math.random(1, 6) do bytes[math.random(1, #bytes)] = math.random(0, 255) end
      local ok, offset = pb.load(string.char(table.unpack(bytes)))
      if ok then
        for name, _, kind in pb.types() do
          if kind ~= "enum" then
            pcall(pb.decode, name, pb.encode(name, {}))
            pcall(pb.decode, name, "\x08\x01\x12\x01\x41\x1A\x00")
            pcall(pb.defaults, name)
          end
        end
      else
        failed = failed + 1
        if math.type(offset) ~= "integer" or offset < 0 or offset > #set then fail("bad offset %s", tostring(offset)) end
      end
    end
    if failed == 0 then fail("no damaged set was refused") end
  end },

  { "calls made by finalizers during a call do not disturb it", function(pb)
    local login = { Label = "root", Kids = {} }
    for i = 1, 50 do login.Kids[i] = { Label = "kid" .. i, Left = { Label = "x" } } end
    local bytes = pb.encode("pbtest.Tree", login)
    local inner = 0
    local function garbage()
      for _ = 1, 200 do
        setmetatable({}, { __gc = function()
          inner = inner + 1
          pb.decode("pbtest.Tree", pb.encode("pbtest.Tree", { Label = "gc", Kids = { { Label = "k" } } }))
          pcall(pb.encode, "pbtest.Scalars", { I32 = "bad" })
        end })
      end
    end
    for _ = 1, 30 do
      garbage()
      eq(pb.encode("pbtest.Tree", pb.decode("pbtest.Tree", bytes)), bytes)
    end
    collectgarbage()
    if inner == 0 then fail("no finalizer ran") end
    eq(pb.encode("pbtest.Tree", login), bytes)
  end },

  -- The pb_game schema.
  { "pb_game: names with and without the leading dot", function(pb)
    eq(pb.type("pb_game.Server_Request"), ".pb_game.Server_Request")
    eq(pb.type(".pb_game.Server_Request"), ".pb_game.Server_Request")
    eq(pb.type("Server_Request"), nil)
    local counts = { message = 0, map = 0, enum = 0 }
    for name, _, kind in pb.types() do
      if name:sub(1, 9) == ".pb_game." then counts[kind] = counts[kind] + 1 end
    end
    eq(counts, { message = 359, map = 89, enum = 35 })
  end },

  { "pb_game: known encodings", function(pb)
    eq(hex(pb, pb.encode("pb_game.Goods", { Num = 1 })), "20 01")
    eq(hex(pb, pb.encode("pb_game.Goods", { Guid = 1, Type = "GoodsType_Equipment", Id = 1001, Num = 1,
                                              Data_Equipment = { Id = 1001, Pos = "Weapon" } })),
       "08 01 10 03 18 E9 07 20 01 3A 05 08 E9 07 10 01")
    eq(hex(pb, pb.encode("pb_game.FloatRect", { Pos = {} })), "0A 00")
    eq(pb.encode("pb_game.Goods", {}), "")
    local odd = pb.decode("pb_game.Goods", "\x10\x09")
    eq(odd.Type, 9)
    eq(pb.encode("pb_game.Goods", odd), "\x10\x09")
    eq(hex(pb, pb.encode("pb_game.Account", { CreateTime = 1 })), "C8 3E 01")
    local req = { Method = "pb_game.C2G_Login", SerializedRequest = "\0\1\2", TimeStamp = 5, Check = "c" }
    eq(pb.decode("pb_game.Server_Request", pb.encode("pb_game.Server_Request", req)), req)
  end },
}

-- Runs every case; returns the list of failures as "name: message".
function M.runAll(pb, fresh)
  local failures = {}
  for _, case in ipairs(M.cases) do
    local p = fresh and fresh() or pb
    M.reset(p)
    local ok, err = pcall(case[2], p)
    if not ok then failures[#failures + 1] = case[1] .. ": " .. tostring(err) end
  end
  return failures
end

return M

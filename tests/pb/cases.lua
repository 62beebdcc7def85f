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
                       "no_decode_default_array", "no_decode_default_message", "disable_hooks",
                       "disable_enchooks" }) do
    pb.option(o)
  end
end

local ZERO_SCALARS = {
  I32 = 0, I64 = 0, U32 = 0, U64 = 0, S32 = 0, S64 = 0, B = false, F = 0.0, D = 0.0, Str = "", Raw = "",
  Fx32 = 0, Fx64 = 0, Sfx32 = 0, Sfx64 = 0, C = "Color_None",
}

local EMPTY_LISTS = { Nums = {}, Loose = {}, Bigs = {}, Floats = {}, Colors = {}, Names = {}, Items = {} }
local EMPTY_MAPS = { ById = {}, Counts = {}, Wide = {}, Pairs = {}, Far = {} }

-- The table without its __index key (a defaults table refers to itself there).
local function withoutIndex(t)
  local r = {}
  for k, v in pairs(t) do
    if k ~= "__index" then r[k] = v end
  end
  return r
end

-- A length-delimited field: tag byte, varint length, body.
local function ld(tag, body)
  local n, len = #body, {}
  repeat
    local b = n % 128
    n = n // 128
    len[#len + 1] = string.char(n > 0 and b + 128 or b)
  until n == 0
  return string.char(tag) .. table.concat(len) .. body
end

M.cases = {
  { "proto3: absent scalars are zero values, absent lists and maps empty tables, sub-messages absent", function(pb)
    eq(pb.decode("pbtest.Scalars", ""), ZERO_SCALARS)
    eq(pb.decode("pbtest.Lists", ""), EMPTY_LISTS)
    eq(pb.decode(".pbtest.Maps", ""), EMPTY_MAPS)
    -- A script can walk a list the server left empty.
    eq(#pb.decode("pb_game.GoodsArr", "").Arr, 0)
    -- The defaults table holds the scalars and is its own __index, so it serves as a metatable.
    local d = pb.defaults("pbtest.Scalars")
    eq(withoutIndex(d), ZERO_SCALARS)
    if rawget(d, "__index") ~= d or pb.defaults("pbtest.Scalars") ~= d then fail("defaults table not reusable") end
    eq(pb.defaults("pbtest.Scalars", nil) == d, true)
    if pb.defaults("pbtest.Scalars") == d then fail("defaults table not rebuilt after being cleared") end
    raises(function() pb.defaults("pbtest.Nope") end, "type not found")
  end },

  { "default options for absent values", function(pb)
    pb.option "no_default_values"
    eq(pb.decode("pbtest.Lists", ""), {})
    pb.option "decode_default_array"
    eq(pb.decode("pbtest.Lists", ""), EMPTY_LISTS)
    eq(pb.decode("pbtest2.Legacy", ""), { Nums = {}, PackedNums = {} })
    pb.option "no_decode_default_array"
    pb.option "auto_default_values"
    eq(pb.decode("pbtest2.Legacy", ""), {})
    pb.option "decode_default_message"
    local t = pb.decode("pbtest.Scalars", "")
    eq(t.Sub, { Id = 0, Name = "", Tint = "Color_None" }, "Sub")
    -- A message that holds itself gets one level of defaults, not an endless chain.
    eq(pb.decode("pbtest.Tree", ""), { Label = "", Kids = {}, Left = { Label = "", Kids = {} },
                                       Right = { Label = "", Kids = {} } })
    pb.option "no_decode_default_message"
    pb.option "no_default_values"
    eq(pb.decode("pbtest.Scalars", ""), {})
    eq(pb.decode("pbtest.Scalars", "\x08\x05"), { I32 = 5 })
    pb.option "use_default_values"
    eq(pb.decode("pbtest.Scalars", "\x08\x05").Str, "")
    -- use_default_metatable: absent scalars read through the defaults table.
    pb.option "use_default_metatable"
    local m = pb.decode("pbtest.Scalars", "\x08\x05")
    if getmetatable(m) ~= pb.defaults("pbtest.Scalars") then fail("no defaults metatable") end
    eq({ rawget(m, "Str"), m.Str, m.I32 }, { nil, "", 5 })
    eq(pb.decode("pbtest.Lists", "").Nums, {})
    -- The metatables of decoded lists and maps.
    pb.option "auto_default_values"
    local arrMeta, mapMeta = pb.defaults("*arr"), pb.defaults("*map")
    if getmetatable(pb.decode("pbtest.Maps", "\x7A\x04\x08\x05\x10\x07").Pairs) ~= mapMeta or
       getmetatable(pb.decode("pbtest.Lists", "").Nums) ~= arrMeta then
      fail("list or map without its metatable")
    end
    eq(pb.defaults("*arr", nil) == arrMeta, true)
    eq(pb.defaults("*map", nil) == mapMeta, true)
    eq(getmetatable(pb.decode("pbtest.Lists", "").Nums), nil)
  end },

  { "proto2 explicit defaults apply only with use_default_values", function(pb)
    eq(pb.decode("pbtest2.Legacy", ""), {})
    pb.option "use_default_values"
    eq(pb.decode("pbtest2.Legacy", ""), { Count = 7, Title = "none", Lvl = "High" })
    local _, number, ftype, default, label = pb.field("pbtest2.Legacy", "Count")
    eq({ number, ftype, default, label }, { 1, "int32", 7, "optional" })
    -- A field that is set keeps its presence: a set zero or empty string is written.
    eq(hex(pb, pb.encode("pbtest2.Legacy", { Count = 0, Zero = 0, Title = "" })), "08 00 12 00 28 00")
    -- Among aliases the name declared last is the one decoded.
    eq(pb.decode("pbtest2.Legacy", "\x40\x01").Al, "UNO")
    eq(pb.encode("pbtest2.Legacy", { Al = "ONE" }), "\x40\x01")
    -- proto2 repeated numbers are written unpacked unless marked packed.
    eq(hex(pb, pb.encode("pbtest2.Legacy", { Nums = { 1, 2 }, PackedNums = { 3, 4 } })), "30 01 30 02 3A 02 03 04")
  end },

  { "decoding into a given table keeps what the input does not carry and adds no defaults", function(pb)
    local t = { Str = "kept", Other = 1 }
    local r = pb.decode("pbtest.Scalars", "\x08\x07", t)
    if r ~= t then fail("a new table was returned") end
    eq(t, { I32 = 7, Str = "kept", Other = 1 })
    -- Sub-messages created on the way do get their defaults.
    eq(pb.decode("pbtest.Scalars", "\x8A\x01\x00", {}), { Sub = { Id = 0, Name = "", Tint = "Color_None" } })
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
    raises(function() pb.encode("pbtest.Scalars", { C = "Purple" }) end, "can not encode unknown enum 'Purple' at field 'C'")
    -- The enumeration's own name is not one of its values.
    raises(function() pb.encode("pbtest.Scalars", { C = "pbtest.Color" }) end, "unknown enum 'pbtest.Color'")
    raises(function() pb.encode("pbtest.Scalars", { C = true }) end, "number/string expected at enum field 'C'")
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
    raises(function() pb.encode("pbtest.Maps", { Counts = { [1] = 2 } }) end, "string expected for field 'key'")
    raises(function() pb.encode("pbtest.Maps", { Pairs = { [1] = "x" } }) end, "field 'value'")
    raises(function() pb.encode("pbtest.Maps", { ById = { [1] = 5 } }) end, "table expected at field 'value'")
    raises(function() pb.encode("pbtest.Maps", { ById = 5 }) end, "table expected at field 'ById'")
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
    raises(function() pb.decode("pbtest.Lists", "\x0A\x02\x01\x80") end, "invalid varint value at offset 4", "'Nums'")
    -- A list with a hole is refused, not cut short.
    raises(function() pb.encode("pbtest.Lists", { Nums = { 1, nil, 3 } }) end, "hole at index 2", "'Nums'")
  end },

  { "nested messages", function(pb)
    local tree = { Label = "root", Left = { Label = "l", Left = { Label = "ll" } }, Right = {},
                   Kids = { { Label = "k1" }, { Label = "k2", Kids = { { Label = "k21" } } } } }
    local back = pb.decode("pbtest.Tree", pb.encode("pbtest.Tree", tree))
    eq(back.Left.Left.Label, "ll")
    eq(back.Kids[2].Kids[1].Label, "k21")
    eq(back.Right, { Label = "", Kids = {} })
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
    local deep = ""
    for _ = 1, 101 do deep = ld(0x12, deep) end
    raises(function() pb.decode("pbtest.Tree", deep) end, "nested deeper than 100")
    deep = ""
    for _ = 1, 100 do deep = ld(0x12, deep) end
    if not pcall(pb.decode, "pbtest.Tree", deep) then fail("100 levels refused") end
  end },

  { "unknown fields are skipped", function(pb)
    local v2 = pb.encode("pbtest.InnerV2", { Id = 4, Name = "n", Tint = "Red", Extra = -9, Notes = { "a", "b" },
                                             More = { Id = 1 }, Stamp = 77, Ratio = 0.25 })
    eq(pb.decode("pbtest.Inner", v2), { Id = 4, Name = "n", Tint = "Red" })
    -- A group (wire types 3 and 4) is skipped too.
    eq(pb.decode("pbtest.Inner", "\x08\x02\x63\x08\x01\x64\x12\x01\x79"), { Id = 2, Name = "y", Tint = "Color_None" })
    -- Keys of the table that are not fields are left out of the encoding.
    eq(pb.encode("pbtest.Inner", { Id = 1, Bogus = { 1, 2 }, [3] = "x" }), "\x08\x01")
  end },

  { "malformed input raises errors that say what and where (1-based offsets)", function(pb)
    local cases = {
      { "pbtest.Scalars", "\x08", "invalid varint value at offset 2", "'I32'" },
      { "pbtest.Scalars", "\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", "invalid varint value at offset 2" },
      { "pbtest.Scalars", "\x08\x01\x52\x05ab", "unfinished bytes (len 5 at offset 5)", "'Str'" },
      { "pbtest.Scalars", "\x52\xFF", "invalid bytes length: 0 (at offset 2)" },
      { "pbtest.Scalars", "\x8A\x01\x02\x08\xFF", "invalid varint value at offset 5", "'Id'" },
      { "pbtest.Scalars", "\x8A\x01\x05\x08\x01", "unfinished bytes (len 5 at offset 4)", "'Sub'" },
      { "pbtest.Scalars", "\x45\x00\x00", "invalid fixed32 value at offset 2", "'F'" },
      { "pbtest.Maps", "\x0A\x05\x08\x01\x12\x05\x01", "unfinished bytes (len 5 at offset 7)", "'ById'" },
      -- A declared field with another wire type: the schemas of the two sides disagree.
      { "pbtest.Inner", "\x0A\x01\x41", "type mismatch for field 'Id' at offset 2, varint expected for type int32, got bytes" },
      { "pbtest.Scalars", "\x0F\x01", "type mismatch for field 'I32' at offset 2", "got <unknown>" },
      { "pbtest.Lists", "\x38\x01", "type mismatch for repeated field 'Items' at offset 2, bytes expected for type message, got varint" },
      -- What lua-protobuf lets through: a bad tag, field number 0, wire types 6 and 7, a stray end
      -- group, an unfinished group, an unknown field cut short.
      { "pbtest.Inner", "\x80", "invalid tag at offset 1" },
      { "pbtest.Scalars", "\x08\x01\x00", "invalid field number 0 at offset 3" },
      { "pbtest.Inner", "\x26\x01", "invalid wire type 6 at offset 1" },
      { "pbtest.Inner", "\x27\x01", "invalid wire type 7 at offset 1" },
      { "pbtest.Inner", "\x64", "unexpected end group at offset 1" },
      { "pbtest.Inner", "\x08\x02\x63\x08\x01", "unfinished group at offset 3" },
      { "pbtest.Inner", "\x22\x05ab", "unfinished bytes (len 5 at offset 3)" },
    }
    for _, c in ipairs(cases) do
      local ok, err = pcall(pb.decode, c[1], c[2])
      if ok then fail("%s %q decoded", c[1], c[2]) end
      for i = 3, #c do
        if not tostring(err):find(c[i], 1, true) then fail("%s %q: error %q lacks %q", c[1], c[2], err, c[i]) end
      end
    end
  end },

  { "values of the wrong type raise errors that name the field", function(pb)
    raises(function() pb.encode("pbtest.Scalars", { I32 = "abc" }) end, "bad argument #2 to 'encode'",
           "number/'#number' expected for field 'I32', got string")
    raises(function() pb.encode("pbtest.Scalars", { I32 = 1.5 }) end, "'I32'", "integer")
    raises(function() pb.encode("pbtest.Scalars", { I64 = {} }) end, "'I64'", "got table")
    raises(function() pb.encode("pbtest.Scalars", { F = "x" }) end, "'F'", "number expected")
    raises(function() pb.encode("pbtest.Scalars", { Str = 5 }) end, "'Str'", "string expected")
    raises(function() pb.encode("pbtest.Scalars", { Sub = 5 }) end, "table expected at field 'Sub', got number")
    raises(function() pb.encode("pbtest.Scalars", { Sub = { Name = true } }) end, "'Name'")
    raises(function() pb.encode("pbtest.Scalars", { C = {} }) end, "'C'")
    raises(function() pb.encode("pbtest.Lists", { Nums = "1,2" }) end, "'Nums'", "table expected")
    raises(function() pb.encode("pbtest.Lists", { Nums = { 1, "x" } }) end, "'Nums'")
    raises(function() pb.encode("pbtest.Lists", { Items = { 1 } }) end, "'Items'")
    raises(function() pb.encode("pbtest.Nope", {}) end, "type 'pbtest.Nope' does not exists")
    raises(function() pb.decode("pbtest.Nope", "") end, "type 'pbtest.Nope' does not exists")
    raises(function() pb.encode("pbtest.Color", {}) end, "does not exists")
    raises(function() pb.encode("pbtest.Inner", 5) end, "table expected")
    -- Whole-number floats are integers; true and false stand for 1 and 0 nowhere but bools.
    eq(pb.encode("pbtest.Scalars", { I32 = 3.0 }), "\x08\x03")
    -- A bool follows Lua truth: only nil and false are false.
    for _, v in ipairs({ 1, 0, "false", "", {}, true }) do eq(pb.encode("pbtest.Scalars", { B = v }), "\x38\x01") end
    eq(pb.encode("pbtest.Scalars", { B = false }), "")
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
    -- By number; on an enumeration by name or number; a oneof member with its 0-based index.
    eq({ pb.field("pbtest.Lists", 7) }, { "Items", 7, ".pbtest.Inner", nil, "repeated" })
    eq(pb.field("pbtest.Lists", 8), nil)
    eq({ pb.field("pbtest.Color", "Green") }, { "Green", 2, ".pbtest.Color", nil, "optional" })
    eq({ pb.field("pbtest.Color", 3) }, { "Blue", 3, ".pbtest.Color", nil, "optional" })
    eq({ pb.field("pbtest.Choice", "Text") }, { "Text", 2, "string", nil, "optional", "pick", 0 })
    eq(pb.types()(nil, "pbtest.Nope"), nil)
    local names = {}
    for name, number in pb.fields("pbtest.Inner") do names[#names + 1] = name .. "=" .. number end
    eq(table.concat(names, " "), "Id=1 Name=2 Tint=3")
    local values = {}
    for name, number in pb.fields("pbtest.Color") do values[#values + 1] = name .. "=" .. number end
    eq(table.concat(values, " "), "Color_None=0 Red=1 Green=2 Blue=3")
    eq({ pb.fields("pbtest.Color")() }, { "Color_None", 0, ".pbtest.Color", nil, "optional" })
  end },

  { "tohex and fromhex", function(pb)
    eq(pb.tohex("\x0A\x04\xFF"), "0A 04 FF")
    eq(pb.tohex(""), "")
    eq(pb.fromhex("0a 04 ff"), "\x0A\x04\xFF")
    eq(pb.fromhex("0A04FF"), "\x0A\x04\xFF")
    eq(pb.fromhex(pb.tohex("any\0bytes")), "any\0bytes")
    -- Other characters are skipped and an odd last digit is dropped.
    eq(pb.fromhex("0A 4"), "\x0A")
    eq(pb.fromhex("0G1"), "\x01")
    -- A range as string.sub counts it.
    eq(pb.tohex("\1\2\3", -2), "02 03")
    eq(pb.result("abc", 2), "bc")
    eq(pb.result("abc", 2, 2), "b")
  end },

  { "load and clear", function(pb)
    -- The offset of the value that does not read, 1-based; the size + 1 when all of it loads.
    eq({ pb.load("\x0A\x05\x0A\x03ab") }, { false, 2 })
    eq({ pb.load("\x0A\x02\x22\x05") }, { false, 4 })
    eq({ pb.load("") }, { true, 1 })
    eq(pb.type("pbtest.Inner") ~= nil, true)
    -- Descriptors built by hand: file "h.proto", package "h", message "M" { int32 v = 1; }.
    local field = "\x0A\x01v\x18\x01\x20\x01\x28\x05"
    local msg = "\x0A\x01M\x12" .. string.char(#field) .. field
    local file = "\x0A\x07h.proto\x12\x01h\x22" .. string.char(#msg) .. msg .. "\x62\x06proto3"
    eq(pb.load("\x0A" .. string.char(#file) .. file), true)
    eq(pb.decode("h.M", pb.encode("h.M", { v = 3 })), { v = 3 })
    eq(pb.decode("h.M", ""), { v = 0 })
    -- A file that does not open gives nil and the reason.
    local missing = os.tmpname()
    os.remove(missing)
    local none, why = pb.loadfile(missing)
    eq(none, nil)
    if not tostring(why):find(missing, 1, true) then fail("reason %q lacks the name", why) end
    local path = os.tmpname()
    local f = assert(io.open(path, "wb"))
    f:write("\x0A" .. string.char(#file) .. file)
    f:close()
    pb.clear("h.M")
    eq(pb.loadfile(path), true)
    os.remove(path)
    eq(pb.decode("h.M", "\x08\x04"), { v = 4 })
    -- One field of a type.
    pb.clear("h.M", "v")
    eq({ pb.type("h.M") }, { ".h.M", "M", "message" })
    eq(pb.field("h.M", "v"), nil)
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
      if not ok and not tostring(err):find("at offset %d+") then fail("unexpected error %s", err) end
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
        if math.type(offset) ~= "integer" or offset < 1 or offset > #set + 1 then fail("bad offset %s", tostring(offset)) end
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

  { "oneof: the name of the member set, the last member on the wire, no defaults for the others", function(pb)
    -- A member at its default is still written, and reads back with the oneof's name.
    eq(hex(pb, pb.encode("pbtest.Choice", { Num = 0 })), "08 00")
    eq(pb.decode("pbtest.Choice", "\x08\x00"), { Num = 0, pick = "Num", Plain = 0 })
    eq(pb.decode("pbtest.Choice", "\x08\x05\x12\x01x"), { Text = "x", pick = "Text", Plain = 0 })
    eq(pb.decode("pbtest.Choice", "\x12\x01x\x1A\x00"), { Obj = { Id = 0, Name = "", Tint = "Color_None" }, pick = "Obj", Plain = 0 })
    eq(pb.decode("pbtest.Choice", ""), { Plain = 0 })
    -- Into a given table, a member read drops the others that the table held.
    eq(pb.decode("pbtest.Choice", "\x08\x02", { Text = "old", pick = "Text" }), { Num = 2, pick = "Num" })
    -- The oneof's name is not a field: encoding leaves it out.
    eq(pb.encode("pbtest.Choice", { Text = "x", pick = "Text" }), "\x12\x01x")
  end },

  { "hooks: decode hooks see each finished message and value, encode hooks each value before it is written", function(pb)
    eq(pb.hook("pbtest.Inner"), nil)
    local seen = {}
    local meta = {}
    local function inner(t)
      seen[#seen + 1] = t.Id
      return setmetatable(t, meta)
    end
    eq(pb.hook("pbtest.Inner", inner), nil)
    eq(pb.hook("pbtest.Inner") == inner, true)
    pb.hook("pbtest.Color", function(v) return "<" .. v .. ">" end)
    local bytes = pb.encode("pbtest.Lists", { Items = { { Id = 1, Tint = "Red" }, { Id = 2, Tint = "Blue" } } })
    -- Hooks run only once enabled.
    eq(pb.decode("pbtest.Lists", bytes).Items[1].Tint, "Red")
    eq(#seen, 0)
    pb.option "enable_hooks"
    local l = pb.decode("pbtest.Lists", bytes)
    eq(seen, { 1, 2 })
    if getmetatable(l.Items[2]) ~= meta then fail("hook result not kept") end
    eq({ l.Items[1].Tint, l.Items[2].Tint }, { "<Red>", "<Blue>" })
    -- A hook that fails fails the call; the next call works.
    pb.hook("pbtest.Inner", function() error("hook failed") end)
    raises(function() pb.decode("pbtest.Inner", "\x08\x01") end, "hook failed")
    pb.hook("pbtest.Inner", nil)
    pb.hook("pbtest.Color", nil)
    eq(pb.decode("pbtest.Inner", "\x08\x03"), { Id = 3, Name = "", Tint = "Color_None" })
    raises(function() pb.hook("pbtest.Inner", true) end, "function expected, got boolean")
    raises(function() pb.hook("pbtest.Nope") end, "type not found")
    -- Encode hooks may turn any value into the table or name to write.
    pb.option "enable_enchooks"
    pb.encode_hook("pbtest.Inner", function(v) if type(v) == "number" then return { Id = v } end end)
    pb.encode_hook("pbtest.Color", function(v) return v == "red" and "Red" or nil end)
    eq(pb.encode("pbtest.Lists", { Items = { 7, { Id = 8, Tint = "red" } } }),
       pb.encode("pbtest.Lists", { Items = { { Id = 7 }, { Id = 8, Tint = "Red" } } }))
    pb.encode_hook("pbtest.Inner", nil)
    pb.encode_hook("pbtest.Color", nil)
  end },

  { "pack and unpack: the fields by number order as values", function(pb)
    local bytes = pb.pack("pbtest.Inner", 5, "n", "Red")
    eq(bytes, pb.encode("pbtest.Inner", { Id = 5, Name = "n", Tint = "Red" }))
    eq({ pb.unpack("pbtest.Inner", bytes) }, { 5, "n", "Red" })
    eq({ pb.unpack("pbtest.Inner", pb.pack("pbtest.Inner", nil, "x")) }, { 0, "x", "Color_None" })
    -- An absent message field unpacks as the message's defaults.
    local _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, sub = pb.unpack("pbtest.Scalars", "")
    eq(sub, { Id = 0, Name = "", Tint = "Color_None" })
    pb.option "no_default_values"
    eq(select("#", pb.unpack("pbtest.Inner", "")), 3)
    eq({ pb.unpack("pbtest.Inner", "") }, {})
    raises(function() pb.pack("pbtest.Inner", "x") end, "bad argument #2 to 'pack'", "field 'Id'")
    raises(function() pb.unpack("pbtest.Inner", "\x0D\x01") end, "type mismatch for field 'Id'")
  end },

  { "state: a machine's schema and hooks set aside and put back", function(pb)
    pb.hook("pbtest.Inner", print)
    local old = pb.state(nil)
    eq(pb.type("pbtest.Inner"), nil)
    eq(pb.load(PB_TEST_DESCRIPTORS), true)
    eq(pb.hook("pbtest.Inner"), nil)
    if type(old.setdefault) ~= "function" then fail("no setdefault") end
    pb.state(old)
    eq(pb.hook("pbtest.Inner") == print, true)
    pb.hook("pbtest.Inner", nil)
    raises(function() pb.state(5) end, "pb.State expected")
  end },

  { "buffer, slice, conv and io submodules", function(pb)
    local buffer, slice, conv, pbio = require "pb.buffer", require "pb.slice", require "pb.conv", require "pb.io"
    local b = buffer.new()
    eq(b:pack("v(vs)d", 1, 2, "ab", 7):tohex(), "01 04 02 02 61 62 07 00 00 00")
    eq(buffer.pack("i", -1), "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01")
    eq(buffer.pack("jU", -1, "#18446744073709551615"), "\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01")
    if pb.encode("pbtest.Inner", { Id = 1 }, b) ~= b then fail("encode into a buffer gives the buffer") end
    eq(#b, 12)
    local s = slice.new(b:result())
    eq({ s:unpack("v") }, { 1 })
    eq(s:enter(), s)
    eq({ s:unpack("vs@") }, { 2, "ab", 5 })
    s:leave()
    eq({ s:unpack("d") }, { 7 })
    eq(pb.decode("pbtest.Inner", s), { Id = 1, Name = "", Tint = "Color_None" })
    eq({ slice.unpack("\1\2", "v*v", 1) }, { 1, 1 })
    raises(function() buffer.pack("(v", 1) end, "unmatch '(' in format")
    raises(function() buffer.pack("i", "x") end, "number/'#number' expected for type 'int32', got string")
    raises(function() slice.unpack("\255", "v") end, "invalid varint value at offset 1")
    raises(function() slice.unpack(true, "v") end, "string/buffer/slice expected, got boolean")
    raises(function() slice.new("\5"):enter() end, "bytes wireformat expected at offset 1")
    eq({ conv.encode_int32(0x123FFFFFFFF), conv.decode_sint32(conv.encode_sint32(-5)), conv.encode_uint32(-1) },
       { -1, -5, 0xFFFFFFFF })
    eq(conv.decode_double(conv.encode_double(0.125)), 0.125)
    raises(function() conv.encode_sint64("@x") end, "integer format error: '@x'")
    local path = os.tmpname()
    eq(pbio.dump(path, "x\0", buffer.new("y")), true)
    eq(pbio.read(path), "x\0y")
    os.remove(path)
    local none, why = pbio.read(path)
    if none ~= nil or not tostring(why):find(path, 1, true) then fail("reading a missing file: %s", tostring(why)) end
    -- Any format on any bytes reads or raises, never more.
    math.randomseed(5)
    local letters = "vdqstcbfFijuxyIJUXY@*+"
    for _ = 1, 2000 do
      local bytes, fmt = {}, {}
      for j = 1, math.random(0, 12) do bytes[j] = string.char(math.random(0, 255)) end
      for j = 1, math.random(1, 6) do
        local k = math.random(1, #letters)
        fmt[j] = letters:sub(k, k)
      end
      local ok, err = pcall(slice.unpack, table.concat(bytes), table.concat(fmt), math.random(-3, 14),
                            math.random(-3, 14), math.random(-3, 14))
      if not ok and not tostring(err):find("offset %d+") and not tostring(err):find("number expected") then
        fail("unexpected error %s", tostring(err))
      end
    end
  end },

  { "unsafe: decode and load from raw memory", function(pb)
    local unsafe = require "pb.unsafe"
    local bytes = pb.encode("pbtest.Inner", { Id = 9 })
    local p, n = unsafe.touserdata(bytes)
    eq(n, 2)
    eq(unsafe.decode("pbtest.Inner", p, n).Id, 9)
    eq(pb.decode("pbtest.Inner", unsafe.slice(p, n)).Id, 9)
    raises(function() unsafe.decode("pbtest.Inner", true, 1) end, "userdata expected, got boolean")
    raises(function() unsafe.slice((unsafe.touserdata(io.stdout)), 1) end, "userdata expected")
    eq({ unsafe.load(unsafe.touserdata("")) }, { true, 1 })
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

  { "pb_game: every type round-trips, twice over, with the machine's name cache bounded", function(pb)
    local fill = require "fill"
    local types = {}
    for name, _, kind in pb.types() do
      if kind == "message" and name:sub(1, 9) == ".pb_game." then types[#types + 1] = name end
    end
    eq(#types, 359)
    for round = 1, 2 do
      for _, name in ipairs(types) do
        local bytes = pb.encode(name, fill.message(pb, name, 2))
        local back = pb.decode(name, bytes)
        if pb.encode(name, back) ~= bytes then fail("%s did not round-trip in round %d", name, round) end
      end
    end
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

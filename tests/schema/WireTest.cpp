// Wire form of the generated messages: each row gives a value, the bytes it encodes to, and
// optionally another form of input that must decode to the same value and re-encode to those
// bytes.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "SchemaTestUtil.h"
#include "schema/MessageEquality.h"
#include "schema/pb_game.pb.h"

namespace {

using google::protobuf::Message;
using schema_test::EncodeDeterministic;
using schema_test::FromHex;
using schema_test::ToHex;

google::protobuf::UnknownFieldSet* Unknown(Message& m) {
  return m.GetReflection()->MutableUnknownFields(&m);
}

struct WireCase {
  const char* rule;
  std::function<std::unique_ptr<Message>()> make;  // the value
  const char* wire;                                // what the value encodes to
  const char* input = nullptr;                     // another input that decodes to the value
};

template <class T>
std::function<std::unique_ptr<Message>()> Value(std::function<void(T&)> fill) {
  return [fill] {
    auto m = std::make_unique<T>();
    fill(*m);
    return std::unique_ptr<Message>(std::move(m));
  };
}

const std::string kHeartBeatName = "pb_game.Server_HeartBeat";

const WireCase kCases[] = {
    {"fields 1000 and 1001 of Account take two-byte tags",
     Value<pb_game::Account>([](auto& m) {
       (*m.mutable_activitydata())["a"];
       m.set_createtime(1);
     }),
     "C2 3E 05 0A 01 61 12 00  C8 3E 01"},
    {"repeated int32 is written packed",
     Value<pb_game::CfgGlobal>([](auto& m) {
       for (int v : {1, 2, 300}) m.add_initarmyids(v);
     }),
     "0A 04 01 02 AC 02"},
    {"repeated int32 read unpacked", Value<pb_game::CfgGlobal>([](auto& m) {
       m.add_initarmyids(1);
       m.add_initarmyids(2);
     }),
     "0A 02 01 02", "08 01 08 02"},
    {"repeated int32 read packed and unpacked mixed, in input order",
     Value<pb_game::CfgGlobal>([](auto& m) {
       for (int v : {1, 2, 3, 4}) m.add_initarmyids(v);
     }),
     "0A 04 01 02 03 04", "08 01 0A 02 02 03 08 04"},
    {"an empty packed run appends nothing", Value<pb_game::CfgGlobal>([](auto&) {}), "", "0A 00"},
    {"a negative int32 takes ten bytes", Value<pb_game::IntV2>([](auto& m) { m.set_x(-1); }),
     "08 FF FF FF FF FF FF FF FF FF 01"},
    {"the uint64 maximum",
     Value<pb_game::Goods>([](auto& m) { m.set_guid(std::numeric_limits<std::uint64_t>::max()); }),
     "08 FF FF FF FF FF FF FF FF FF 01"},
    {"a present empty sub-message is written",
     Value<pb_game::FloatRect>([](auto& m) { m.mutable_pos(); }), "0A 00"},
    {"empty elements of a repeated message field are written",
     Value<pb_game::FightDropGoods>([](auto& m) {
       m.add_dropgoods();
       m.add_dropgoods();
     }),
     "0A 00 0A 00"},
    {"an enumeration number without a value is kept",
     Value<pb_game::Goods>([](auto& m) { m.set_type(static_cast<pb_game::EGoodsType>(9)); }), "10 09"},
    {"an EItemType of 3 (a gap) is kept",
     Value<pb_game::CfgItems>([](auto& m) { m.set_type(static_cast<pb_game::EItemType>(3)); }), "38 03"},
    {"undeclared fields are written back after the declared ones",
     Value<pb_game::IntV2>([](auto& m) {
       m.set_x(1);
       Unknown(m)->AddVarint(7, 5);
     }),
     "08 01 38 05", "38 05 08 01"},
    {"an undeclared field with a two-byte tag",
     Value<pb_game::Goods>([](auto& m) {
       m.set_num(1);
       Unknown(m)->AddVarint(100, 5);
     }),
     "20 01 A0 06 05"},
    {"a declared number with another wire type is kept as undeclared",
     Value<pb_game::FloatV2>([](auto& m) { Unknown(m)->AddVarint(1, 5); }), "08 05"},
    {"an envelope's TimeStamp and Check are read, field 5 follows field 4",
     Value<pb_game::Server_Request>([](auto& m) {
       m.set_method("m");
       m.set_timestamp(7);
       m.set_check("c");
       Unknown(m)->AddLengthDelimited(5, "z");
     }),
     "0A 01 6D 18 07 22 01 63 2A 01 7A", "2A 01 7A 0A 01 6D 18 07 22 01 63"},
    {"a map key seen twice keeps the later value",
     Value<pb_game::CfgGlobal>([](auto& m) { (*m.mutable_bufftypemissmap())[5] = 9; }),
     "7A 04 08 05 10 09", "7A 04 08 05 10 07 7A 04 08 05 10 09"},
    {"a map entry missing its key reads key 0",
     Value<pb_game::HeroFight>([](auto& m) { (*m.mutable_status())[0] = 3; }), "3A 04 08 00 10 03",
     "3A 02 10 03"},
    {"a map of int32 to uint64",
     Value<pb_game::Hero>([](auto& m) { (*m.mutable_equipmentmap())[1] = 123456789; }),
     "22 07 08 01 10 95 9A EF 3A"},
    {"several map entries (deterministic order)",
     Value<pb_game::CfgGlobal>([](auto& m) {
       (*m.mutable_bufftypemissmap())[3] = 4;
       (*m.mutable_bufftypemissmap())[1] = 2;
     }),
     "7A 04 08 01 10 02 7A 04 08 03 10 04"},
    {"a sub-message seen twice is merged",
     Value<pb_game::FloatRect>([](auto& m) {
       m.mutable_pos()->set_x(1.0f);
       m.mutable_pos()->set_y(2.0f);
     }),
     "0A 0A 0D 00 00 80 3F 15 00 00 00 40", "0A 05 0D 00 00 80 3F 0A 05 15 00 00 00 40"},
    {"a NaN float is written",
     Value<pb_game::FloatV2>([](auto& m) { m.set_x(std::bit_cast<float>(0x7FC00000u)); }),
     "0D 00 00 C0 7F"},
    {"any non-zero varint reads as true",
     Value<pb_game::CfgServerList>([](auto& m) { m.set_isusehotupgrade(true); }), "40 01", "40 02"},
    {"the heartbeat envelope is 26 bytes",
     Value<pb_game::Server_Request>([](auto& m) {
       m.set_method(kHeartBeatName);
       m.set_serializedrequest(pb_game::Server_HeartBeat().SerializeAsString());
     }),
     "0A 18 70 62 5F 67 61 6D 65 2E 53 65 72 76 65 72 5F 48 65 61 72 74 42 65 61 74"},
    {"the C2G_Login envelope with a 3-byte payload is 24 bytes",
     Value<pb_game::Server_Request>([](auto& m) {
       m.set_method("pb_game.C2G_Login");
       m.set_serializedrequest(std::string("\x01\x00\x03", 3));
     }),
     "0A 11 70 62 5F 67 61 6D 65 2E 43 32 47 5F 4C 6F 67 69 6E 12 03 01 00 03"},
};

TEST(SchemaWire, EncodeAndDecodeVectors) {
  for (const WireCase& c : kCases) {
    SCOPED_TRACE(c.rule);
    const auto value = c.make();
    const std::string wire = FromHex(c.wire);
    EXPECT_EQ(ToHex(EncodeDeterministic(*value)), ToHex(wire));
    EXPECT_EQ(value->ByteSizeLong(), wire.size());

    for (const char* input : {c.wire, c.input}) {
      if (input == nullptr) continue;
      std::unique_ptr<Message> decoded(value->New());
      ASSERT_TRUE(decoded->ParseFromString(FromHex(input))) << input;
      EXPECT_TRUE(MessageEquality::Equals(*value, *decoded)) << decoded->ShortDebugString();
      EXPECT_EQ(ToHex(EncodeDeterministic(*decoded)), ToHex(wire));
    }
  }
}

TEST(SchemaWire, EnvelopeLengths) {
  pb_game::Server_Request heartBeat;
  heartBeat.set_method(kHeartBeatName);
  EXPECT_EQ(heartBeat.ByteSizeLong(), 26u);
  pb_game::Server_Request empty;
  EXPECT_TRUE(empty.SerializeAsString().empty()) << "an empty envelope encodes to nothing";
}

TEST(SchemaWire, MalformedInputFails) {
  const struct {
    const char* what;
    std::function<std::unique_ptr<Message>()> make;
    std::string input;
  } cases[] = {
      {"input ends inside a string", Value<pb_game::Server_Request>([](auto&) {}), FromHex("0A 05 61 62")},
      {"input ends inside a varint", Value<pb_game::Server_Request>([](auto&) {}), FromHex("18 FF")},
      {"input ends inside a float", Value<pb_game::FloatV2>([](auto&) {}), FromHex("0D 00 00")},
      {"input ends inside a nested message", Value<pb_game::FloatRect>([](auto&) {}),
       FromHex("0A 03 0D 00 00")},
      {"tag zero", Value<pb_game::Server_Request>([](auto&) {}), FromHex("00 01")},
      {"tag zero after a good field", Value<pb_game::IntV2>([](auto&) {}), FromHex("08 01 00")},
      {"a length beyond the input", Value<pb_game::Server_Request>([](auto&) {}), FromHex("12 7F 00")},
      {"a sub-message length beyond its parent", Value<pb_game::FloatRect>([](auto&) {}),
       FromHex("0A 02 0A 05 15 00 00 00 40")},
      {"a negative length", Value<pb_game::Server_Request>([](auto&) {}),
       FromHex("12 FF FF FF FF FF FF FF FF FF 01")},
      {"wire type 6", Value<pb_game::IntV2>([](auto&) {}), FromHex("0E 00")},
      {"wire type 7", Value<pb_game::IntV2>([](auto&) {}), FromHex("0F 00")},
      {"a varint longer than ten bytes", Value<pb_game::IntV2>([](auto&) {}),
       FromHex("08 FF FF FF FF FF FF FF FF FF FF 01")},
      {"nesting deeper than the limit", Value<pb_game::IntV2>([](auto&) {}),
       std::string(200, '\x0B') + std::string(200, '\x0C')},
  };
  for (const auto& c : cases) {
    auto m = c.make();
    EXPECT_FALSE(m->ParseFromString(c.input)) << c.what;
  }
  // The nesting case fails for its depth alone.
  pb_game::IntV2 shallow;
  EXPECT_TRUE(shallow.ParseFromString(std::string(20, '\x0B') + std::string(20, '\x0C')));
}

}  // namespace

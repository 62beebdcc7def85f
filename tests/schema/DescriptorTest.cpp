// The assembled schema file is pinned by the bytes of its serialized descriptor. When the pin
// fails, the census below says which kind of field or name to look for.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <atomic>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SchemaTestUtil.h"
#include "schema/PbGameReflection.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  for (unsigned char b : digest) {
    static const char* d = "0123456789abcdef";
    hex.push_back(d[b >> 4]);
    hex.push_back(d[b & 15]);
  }
  return hex;
}

std::vector<const Descriptor*> Messages() {
  std::vector<const Descriptor*> out;
  const FileDescriptor* file = PbGameReflection::Descriptor();
  for (int i = 0; i < file->message_type_count(); ++i) out.push_back(file->message_type(i));
  return out;
}

std::vector<const FieldDescriptor*> Fields() {
  std::vector<const FieldDescriptor*> out;
  for (const Descriptor* m : Messages())
    for (int i = 0; i < m->field_count(); ++i) out.push_back(m->field(i));
  return out;
}

TEST(SchemaDescriptor, SerializedDescriptorIsPinned) {
  const std::string& bytes = PbGameReflection::SerializedDescriptor();
  EXPECT_EQ(bytes.size(), 57951u);
  EXPECT_EQ(Sha256Hex(bytes), "5dbd9eae951b1fc2ff36d015320dbd9b81fdf4cae380af5d548b87f4b5ae67fa");

  google::protobuf::FileDescriptorProto proto;
  ASSERT_TRUE(proto.ParseFromString(bytes));
  EXPECT_FALSE(proto.has_source_code_info());
}

TEST(SchemaDescriptor, FileIdentity) {
  const FileDescriptor* file = PbGameReflection::Descriptor();
  EXPECT_EQ(file->name(), "pb_game.proto");
  EXPECT_EQ(file->package(), "pb_game");
  EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
  EXPECT_EQ(file->dependency_count(), 0);
  EXPECT_EQ(file->service_count(), 0);
  EXPECT_EQ(file->extension_count(), 0);
  google::protobuf::FileDescriptorProto proto;
  file->CopyTo(&proto);
  google::protobuf::FileOptions expected;
  expected.set_csharp_namespace("pb_game");
  EXPECT_EQ(proto.options().SerializeAsString(), expected.SerializeAsString());
}

// Counts of the whole schema, each compared on its own so that a failure names the kind.
TEST(SchemaDescriptor, Census) {
  const FileDescriptor* file = PbGameReflection::Descriptor();
  EXPECT_EQ(file->message_type_count(), 359) << "messages";
  EXPECT_EQ(file->enum_type_count(), 35) << "enumerations";

  int enumValues = 0;
  std::set<std::string> valueNames;
  for (int i = 0; i < file->enum_type_count(); ++i) {
    const auto* e = file->enum_type(i);
    enumValues += e->value_count();
    EXPECT_EQ(e->value(0)->number(), 0) << e->name() << " first value";
    for (int v = 0; v < e->value_count(); ++v) {
      valueNames.insert(e->value(v)->name());
      if (v > 0) EXPECT_GT(e->value(v)->number(), e->value(v - 1)->number()) << e->value(v)->full_name();
    }
  }
  EXPECT_EQ(enumValues, 359) << "enumeration values";
  EXPECT_EQ(valueNames.size(), 359u) << "enumeration value names are unique";

  int singular = 0, repeated = 0, maps = 0, twoByteTags = 0, emptyMessages = 0;
  std::map<std::string, int> byType, repeatedByType, mapKeys, mapValues;
  std::set<std::string> lowerCase, enumFieldTypes;
  int enumFields = 0;
  for (const FieldDescriptor* f : Fields()) {
    ++byType[f->type_name()];
    if (f->is_map()) {
      ++maps;
      ++mapKeys[f->message_type()->map_key()->type_name()];
      ++mapValues[f->message_type()->map_value()->type_name()];
    } else if (f->is_repeated()) {
      ++repeatedByType[f->type_name()];
    }
    (f->is_repeated() ? repeated : singular)++;
    if (f->number() >= 16) ++twoByteTags;
    if (std::islower(static_cast<unsigned char>(f->name()[0])))
      lowerCase.insert(f->containing_type()->name() + "." + f->name());
    if (f->type() == FieldDescriptor::TYPE_ENUM) {
      ++enumFields;
      enumFieldTypes.insert(f->enum_type()->name());
    }
  }
  for (const Descriptor* m : Messages()) emptyMessages += m->field_count() == 0;

  EXPECT_EQ(singular + repeated, 1277) << "fields";
  EXPECT_EQ(singular, 999) << "singular fields";
  EXPECT_EQ(repeated, 278) << "repeated fields, maps included";
  EXPECT_EQ(maps, 89) << "maps";
  EXPECT_EQ(byType, (std::map<std::string, int>{{"int32", 518}, {"message", 305}, {"string", 124},
                                                {"enum", 90}, {"bool", 86}, {"int64", 66},
                                                {"uint64", 43}, {"float", 43}, {"bytes", 1},
                                                {"uint32", 1}}))
      << "fields by type";
  EXPECT_EQ(repeatedByType, (std::map<std::string, int>{{"message", 102}, {"int32", 65}, {"uint64", 9},
                                                        {"enum", 8}, {"float", 2}, {"string", 2},
                                                        {"int64", 1}}))
      << "repeated fields other than maps, by type";
  EXPECT_EQ(mapKeys, (std::map<std::string, int>{{"int32", 73}, {"string", 9}, {"uint64", 7}})) << "map keys";
  EXPECT_EQ(mapValues, (std::map<std::string, int>{{"message", 54}, {"int32", 19}, {"bool", 9},
                                                   {"uint64", 5}, {"int64", 2}}))
      << "map values";
  EXPECT_EQ(twoByteTags, 125) << "fields numbered 16 or more";
  EXPECT_EQ(emptyMessages, 30) << "messages without fields";
  EXPECT_EQ(lowerCase, (std::set<std::string>{
                           "Server_ResponseError.method", "Server_ResponseError.text",
                           "LeaderboardData.combatPowerReal", "LeaderboardData.combatPowerShow",
                           "LeaderboardData.levelsReal", "LeaderboardData.levelsShow",
                           "Equipment.isRecyclingChoice", "Equipment.isSortFIrst",
                           "G2L_FindAccountGuid.resultMap", "C2G_BuyPower.isAd",
                           "G2C_FightOneKeyPassStart.randomEnemyWaveIdx",
                           "C2G_FightEnterNew.combatAddParamAttack",
                           "C2G_FightContinue.combatAddParamAttack",
                           "C2G_FightHalfTime.combatAddParamAttack"}))
      << "field names beginning in lower case";
  EXPECT_EQ(enumFields, 90) << "enumeration fields";
  for (const char* unused : {"ELanguage", "EStatus", "EBulletType", "EFigntCamp"})
    EXPECT_FALSE(enumFieldTypes.count(unused)) << unused << " is the type of no field";
  EXPECT_EQ(enumFieldTypes.size(), 31u);
}

// Layout rules: numbering, the only nested types being map entries, nothing else declared.
TEST(SchemaDescriptor, MessageLayout) {
  int nested = 0;
  for (const Descriptor* m : Messages()) {
    EXPECT_EQ(m->oneof_decl_count(), 0) << m->name();
    EXPECT_EQ(m->enum_type_count(), 0) << m->name();
    EXPECT_EQ(m->extension_range_count(), 0) << m->name();
    EXPECT_EQ(m->reserved_range_count(), 0) << m->name();
    for (int i = 0; i < m->nested_type_count(); ++i) {
      const Descriptor* n = m->nested_type(i);
      ++nested;
      EXPECT_TRUE(n->options().map_entry()) << n->full_name();
    }
    std::vector<int> numbers;
    for (int i = 0; i < m->field_count(); ++i) {
      const FieldDescriptor* f = m->field(i);
      numbers.push_back(f->number());
      if (f->is_map()) {
        std::string entry = f->name() + "Entry";
        entry[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(entry[0])));
        EXPECT_EQ(f->message_type()->name(), entry) << f->full_name();
        EXPECT_EQ(f->message_type()->containing_type(), m) << f->full_name();
      }
      EXPECT_FALSE(f->has_presence() && f->message_type() == nullptr)
          << f->full_name() << " has explicit presence";
    }
    std::vector<int> expected;
    if (m->name() == "CfgProperty") {
      expected = {1};
      for (int n = 3; n <= m->field_count() + 1; ++n) expected.push_back(n);
    } else if (m->name() == "Account") {
      for (int n = 1; n <= 38; ++n) expected.push_back(n);
      expected.insert(expected.end(), {1000, 1001});
    } else {
      for (int n = 1; n <= m->field_count(); ++n) expected.push_back(n);
    }
    EXPECT_EQ(numbers, expected) << m->name() << " field numbers";
  }
  EXPECT_EQ(nested, 89) << "map-entry types";
  const Descriptor* global = PbGameReflection::FindMessage("pb_game.CfgGlobal")->descriptor;
  const FieldDescriptor* missMap = global->FindFieldByName("BuffTypeMissMap");
  ASSERT_NE(missMap, nullptr);
  EXPECT_EQ(missMap->message_type()->full_name(), "pb_game.CfgGlobal.BuffTypeMissMapEntry");
}

TEST(SchemaRegistry, LookupByFullName) {
  const struct {
    int position;
    const char* name;
  } found[] = {
      {0, "Server_Request"}, {16, "CfgGoods"}, {62, "CfgEventInLevel_BlindBoxEvent"},
      {108, "RuneData"},     {113, "CfgServerList"}, {118, "Account"},
      {146, "Goods"},        {358, "C2G_CloseAds"},
  };
  for (const auto& row : found) {
    const std::string fullName = std::string("pb_game.") + row.name;
    auto hit = PbGameReflection::FindMessage(fullName);
    ASSERT_TRUE(hit.has_value()) << fullName;
    EXPECT_EQ(hit->descriptor, PbGameReflection::MessageAt(row.position)) << fullName;
    EXPECT_EQ(hit->descriptor->index(), row.position) << fullName;
    EXPECT_EQ(hit->descriptor->full_name(), fullName);
    ASSERT_NE(hit->message, nullptr);
    EXPECT_EQ(hit->message->GetDescriptor(), hit->descriptor);
    EXPECT_EQ(hit->message->ByteSizeLong(), 0u) << fullName << " instance is empty";
  }
  for (const char* name : {"Server_Request", "pb_game.CfgGlobal.BuffTypeMissMapEntry",
                           "pb_game.ELanguage", "pb_game.", "pb_game", "", "pb_game.server_request",
                           "pb_game.NoSuchMessage", "other.Server_Request", ".pb_game.Server_Request",
                           "pb_game.Server_Request ", "pb_game.ELanguage.English"})
    EXPECT_FALSE(PbGameReflection::FindMessage(name).has_value()) << '"' << name << '"';
}

TEST(SchemaRegistry, PositionsAndEnumerations) {
  EXPECT_EQ(PbGameReflection::MessageAt(-1), nullptr);
  EXPECT_EQ(PbGameReflection::MessageAt(359), nullptr);
  EXPECT_EQ(PbGameReflection::EnumAt(-1), nullptr);
  EXPECT_EQ(PbGameReflection::EnumAt(35), nullptr);
  for (int i = 0; i < PbGameReflection::kMessageCount; ++i) {
    const Descriptor* d = PbGameReflection::MessageAt(i);
    ASSERT_NE(d, nullptr);
    auto hit = PbGameReflection::FindMessage(d->full_name());
    ASSERT_TRUE(hit.has_value()) << d->full_name();
    EXPECT_EQ(hit->descriptor, d);
  }
  const struct {
    int position;
    const char* name;
    int values;
  } enums[] = {{0, "ELanguage", 10}, {10, "EGoodsType", 6}, {15, "EItemType", 22},
               {23, "ESkillValueType", 27}, {31, "EFigntCamp", 2}, {34, "EIAPType", 3}};
  for (const auto& row : enums) {
    const auto* e = PbGameReflection::EnumAt(row.position);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->full_name(), std::string("pb_game.") + row.name);
    EXPECT_EQ(e->value_count(), row.values) << row.name;
  }
  // Values whose numbers the host stores or the wire carries.
  EXPECT_EQ(PbGameReflection::EnumAt(0)->FindValueByName("Portugal")->number(), 9);
  EXPECT_EQ(PbGameReflection::EnumAt(23)->FindValueByName("SkillValueType_HitPeopleNum")->number(), 101);
  EXPECT_EQ(PbGameReflection::EnumAt(23)->FindValueByNumber(21), nullptr);
  EXPECT_EQ(PbGameReflection::EnumAt(34)->FindValueByName("IAPType_Google")->number(), 1);
}

TEST(SchemaRegistry, ConcurrentFirstUseSharesOneDescriptor) {
  constexpr int kThreads = 8;
  std::vector<const FileDescriptor*> seen(kThreads);
  std::vector<const std::string*> bytes(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      while (!go.load()) {
      }
      seen[i] = PbGameReflection::Descriptor();
      bytes[i] = &PbGameReflection::SerializedDescriptor();
    });
  go = true;
  for (auto& t : threads) t.join();
  for (int i = 1; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(bytes[i], bytes[0]);
  }
}

}  // namespace

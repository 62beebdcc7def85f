// The equality and hash helper, over the widest record of the schema and the float, presence,
// map and undeclared-field rules.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "SchemaTestUtil.h"
#include "schema/MessageEquality.h"
#include "schema/pb_game.pb.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Sets every field of `m` to a non-default value, two elements per list and two entries per
// map, all the way down, by walking the descriptors. Values differ from field to field.
class Filler {
 public:
  void Fill(Message& m, int depth = 0) {
    ASSERT_LT(depth, 16) << "schema types nest without end";
    const auto* d = m.GetDescriptor();
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      if (f->is_map()) {
        for (int k = 0; k < 2; ++k) {
          Message* entry = m.GetReflection()->AddMessage(&m, f);
          Set(*entry, entry->GetDescriptor()->map_key(), depth);
          Set(*entry, entry->GetDescriptor()->map_value(), depth);
        }
      } else if (f->is_repeated()) {
        for (int k = 0; k < 2; ++k) Add(m, f, depth);
      } else {
        Set(m, f, depth);
      }
    }
  }

  int fieldsSet = 0;

 private:
  int next_ = 1;

  void Set(Message& m, const FieldDescriptor* f, int depth) {
    const Reflection* r = m.GetReflection();
    const int n = next_++;
    ++fieldsSet;
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: r->SetInt32(&m, f, n % 3 == 0 ? -n : n); break;
      case FieldDescriptor::CPPTYPE_INT64: r->SetInt64(&m, f, (int64_t{1} << 40) + n); break;
      case FieldDescriptor::CPPTYPE_UINT32: r->SetUInt32(&m, f, 0x80000000u + n); break;
      case FieldDescriptor::CPPTYPE_UINT64: r->SetUInt64(&m, f, ~uint64_t{0} - n); break;
      case FieldDescriptor::CPPTYPE_FLOAT: r->SetFloat(&m, f, n + 0.25f); break;
      case FieldDescriptor::CPPTYPE_DOUBLE: r->SetDouble(&m, f, n + 0.25); break;
      case FieldDescriptor::CPPTYPE_BOOL: r->SetBool(&m, f, true); break;
      case FieldDescriptor::CPPTYPE_ENUM: r->SetEnumValue(&m, f, EnumNumber(f, n)); break;
      case FieldDescriptor::CPPTYPE_STRING: r->SetString(&m, f, Text(f, n)); break;
      case FieldDescriptor::CPPTYPE_MESSAGE: Fill(*r->MutableMessage(&m, f), depth + 1); break;
    }
  }

  void Add(Message& m, const FieldDescriptor* f, int depth) {
    const Reflection* r = m.GetReflection();
    const int n = next_++;
    ++fieldsSet;
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: r->AddInt32(&m, f, -n); break;
      case FieldDescriptor::CPPTYPE_INT64: r->AddInt64(&m, f, -(int64_t{1} << 40) - n); break;
      case FieldDescriptor::CPPTYPE_UINT32: r->AddUInt32(&m, f, n); break;
      case FieldDescriptor::CPPTYPE_UINT64: r->AddUInt64(&m, f, ~uint64_t{0} - n); break;
      case FieldDescriptor::CPPTYPE_FLOAT: r->AddFloat(&m, f, -n - 0.5f); break;
      case FieldDescriptor::CPPTYPE_DOUBLE: r->AddDouble(&m, f, -n - 0.5); break;
      case FieldDescriptor::CPPTYPE_BOOL: r->AddBool(&m, f, true); break;
      case FieldDescriptor::CPPTYPE_ENUM: r->AddEnumValue(&m, f, EnumNumber(f, n)); break;
      case FieldDescriptor::CPPTYPE_STRING: r->AddString(&m, f, Text(f, n)); break;
      case FieldDescriptor::CPPTYPE_MESSAGE: Fill(*r->AddMessage(&m, f), depth + 1); break;
    }
  }

  static int EnumNumber(const FieldDescriptor* f, int n) {
    const auto* e = f->enum_type();
    // A non-zero declared value; an enumeration with a single value gets an undeclared one.
    if (e->value_count() == 1) return 1000 + n;
    return e->value(1 + n % (e->value_count() - 1))->number();
  }

  static std::string Text(const FieldDescriptor* f, int n) {
    if (f->type() == FieldDescriptor::TYPE_BYTES) return std::string("\0\xff", 2) + std::to_string(n);
    return "名" + std::to_string(n);
  }
};

// Calls `check` once per leaf of the tree after changing that one leaf, and puts it back.
// Lists gain an element, maps an entry, sub-messages are cleared.
void ForEachChangedLeaf(Message& m, const std::function<void(const std::string&)>& check) {
  const Reflection* r = m.GetReflection();
  const auto* d = m.GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    const std::string where = f->full_name();
    if (f->is_repeated()) {
      std::unique_ptr<Message> saved(m.New());
      saved->CopyFrom(m);
      r->ClearField(&m, f);
      check(where + " emptied");
      m.CopyFrom(*saved);
      if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {  // list elements and map entries
        for (int k = 0; k < r->FieldSize(m, f); ++k)
          ForEachChangedLeaf(*r->MutableRepeatedMessage(&m, f, k), check);
      }
      continue;
    }
    switch (f->cpp_type()) {
#define QM_FLIP(CPPTYPE, Getter, Setter, Changed)    \
  case FieldDescriptor::CPPTYPE: {                  \
    const auto old = r->Getter(m, f);               \
    r->Setter(&m, f, Changed);                      \
    check(where);                                   \
    r->Setter(&m, f, old);                          \
    break;                                          \
  }
      QM_FLIP(CPPTYPE_INT32, GetInt32, SetInt32, old + 1)
      QM_FLIP(CPPTYPE_INT64, GetInt64, SetInt64, old + 1)
      QM_FLIP(CPPTYPE_UINT32, GetUInt32, SetUInt32, old + 1)
      QM_FLIP(CPPTYPE_UINT64, GetUInt64, SetUInt64, old + 1)
      QM_FLIP(CPPTYPE_FLOAT, GetFloat, SetFloat, std::nextafter(old, 1e9f))
      QM_FLIP(CPPTYPE_DOUBLE, GetDouble, SetDouble, std::nextafter(old, 1e9))
      QM_FLIP(CPPTYPE_BOOL, GetBool, SetBool, !old)
      QM_FLIP(CPPTYPE_ENUM, GetEnumValue, SetEnumValue, old + 1)
      QM_FLIP(CPPTYPE_STRING, GetString, SetString, old + "x")
#undef QM_FLIP
      case FieldDescriptor::CPPTYPE_MESSAGE: {
        Message* sub = r->MutableMessage(&m, f);
        ForEachChangedLeaf(*sub, check);
        std::unique_ptr<Message> saved(sub->New());
        saved->CopyFrom(*sub);
        r->ClearField(&m, f);
        check(where + " absent");
        r->MutableMessage(&m, f)->CopyFrom(*saved);
        break;
      }
    }
  }
}

TEST(MessageEquality, FullyPopulatedAccountRoundTrip) {
  pb_game::G2C_Login login;
  Filler filler;
  filler.Fill(login);
  ASSERT_TRUE(login.has_accountdata());
  ASSERT_EQ(login.accountdata().activitydata_size(), 2);
  ASSERT_GT(filler.fieldsSet, 500);

  const std::string bytes = schema_test::EncodeDeterministic(login);
  pb_game::G2C_Login decoded;
  ASSERT_TRUE(decoded.ParseFromString(bytes));
  EXPECT_TRUE(MessageEquality::Equals(login, decoded));
  EXPECT_EQ(MessageEquality::Hash(login), MessageEquality::Hash(decoded));
  EXPECT_EQ(schema_test::EncodeDeterministic(decoded), bytes);

  // Every leaf takes part in the comparison: changing any one of them breaks equality.
  int leaves = 0;
  ForEachChangedLeaf(decoded, [&](const std::string& where) {
    ++leaves;
    EXPECT_FALSE(MessageEquality::Equals(login, decoded)) << where;
    EXPECT_FALSE(MessageEquality::Equals(decoded, login)) << where;
  });
  EXPECT_GT(leaves, 500);
  EXPECT_TRUE(MessageEquality::Equals(login, decoded)) << "every change was put back";
}

TEST(MessageEquality, FloatsCompareBitForBit) {
  const auto v2 = [](float x) {
    pb_game::FloatV2 m;
    m.set_x(x);
    return m;
  };
  const float nanA = std::bit_cast<float>(0x7FC00000u);
  const float nanB = std::bit_cast<float>(0x7FC00001u);

  // The library writes negative zero (readers get the same value back); it differs from an
  // empty message either way.
  EXPECT_EQ(schema_test::ToHex(v2(-0.0f).SerializeAsString()), "0D 00 00 00 80");
  EXPECT_FALSE(MessageEquality::Equals(v2(-0.0f), pb_game::FloatV2()));
  EXPECT_TRUE(MessageEquality::Equals(v2(0.0f), pb_game::FloatV2()));
  EXPECT_TRUE(MessageEquality::Equals(v2(nanA), v2(nanA)));
  EXPECT_EQ(MessageEquality::Hash(v2(nanA)), MessageEquality::Hash(v2(nanA)));
  EXPECT_FALSE(MessageEquality::Equals(v2(nanA), v2(nanB)));
  EXPECT_FALSE(MessageEquality::Equals(v2(1.0f), v2(std::nextafter(1.0f, 2.0f))));
}

TEST(MessageEquality, PresenceTypesAndNull) {
  pb_game::FloatRect absent, present;
  present.mutable_pos();
  EXPECT_FALSE(MessageEquality::Equals(absent, present));
  EXPECT_TRUE(MessageEquality::Equals(present, present));

  EXPECT_FALSE(MessageEquality::Equals(pb_game::Server_HeartBeat(), pb_game::Server_CloseConnect()))
      << "two empty messages of different types";
  const pb_game::IntV2 v;
  EXPECT_FALSE(MessageEquality::Equals(&v, nullptr));
  EXPECT_FALSE(MessageEquality::Equals(nullptr, &v));
  EXPECT_TRUE(MessageEquality::Equals(static_cast<const Message*>(nullptr), nullptr));
}

TEST(MessageEquality, MapsCompareByContentNotOrder) {
  pb_game::CfgGlobal forward, backward;
  for (int k = 0; k < 64; ++k) (*forward.mutable_bufftypemissmap())[k] = k * 7;
  for (int k = 63; k >= 0; --k) (*backward.mutable_bufftypemissmap())[k] = k * 7;
  EXPECT_TRUE(MessageEquality::Equals(forward, backward));
  EXPECT_EQ(MessageEquality::Hash(forward), MessageEquality::Hash(backward));

  (*backward.mutable_bufftypemissmap())[63] = 0;
  EXPECT_FALSE(MessageEquality::Equals(forward, backward)) << "a value differs";
  backward.mutable_bufftypemissmap()->erase(63);
  (*backward.mutable_bufftypemissmap())[64] = 63 * 7;
  EXPECT_FALSE(MessageEquality::Equals(forward, backward)) << "a key differs";
}

TEST(MessageEquality, UndeclaredFieldsTakePart) {
  // Undeclared fields 7 and 8 in either order are the same set; a different value is not.
  pb_game::IntV2 a, b, c;
  ASSERT_TRUE(a.ParseFromString(schema_test::FromHex("38 05 40 06")));
  ASSERT_TRUE(b.ParseFromString(schema_test::FromHex("40 06 38 05")));
  ASSERT_TRUE(c.ParseFromString(schema_test::FromHex("38 05 40 07")));
  EXPECT_TRUE(MessageEquality::Equals(a, b));
  EXPECT_EQ(MessageEquality::Hash(a), MessageEquality::Hash(b));
  EXPECT_FALSE(MessageEquality::Equals(a, c));
  EXPECT_FALSE(MessageEquality::Equals(a, pb_game::IntV2()));

  // Repeated occurrences of one undeclared number keep their order.
  pb_game::IntV2 d, e;
  ASSERT_TRUE(d.ParseFromString(schema_test::FromHex("38 01 38 02")));
  ASSERT_TRUE(e.ParseFromString(schema_test::FromHex("38 02 38 01")));
  EXPECT_FALSE(MessageEquality::Equals(d, e));
}

}  // namespace

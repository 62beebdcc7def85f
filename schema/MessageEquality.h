#pragma once

#include <cstddef>

namespace google::protobuf {
class Message;
}

// Value equality and hash for any message, by reflection: every declared field is compared in
// field-number order and the undeclared fields are compared too. Strings and bytes compare by
// content; floats bit for bit after widening to double (0.0 and -0.0 differ, a NaN equals a NaN
// of the same bits); map fields compare as sets of entries, whatever their order. Messages of
// different types are never equal.
//
// Hash: start at 1, exclusive-or in the hash of each field that differs from its default, in
// field-number order (a float hashes its widened 64-bit pattern, a sub-message its own hash,
// a map independently of entry order), then the hash of the undeclared fields when there are
// any. Equal messages have equal hashes.
class MessageEquality {
 public:
  MessageEquality() = delete;

  static bool Equals(const google::protobuf::Message& a, const google::protobuf::Message& b);
  // Either side may be absent: two absent messages are equal, absent and present are not.
  static bool Equals(const google::protobuf::Message* a, const google::protobuf::Message* b);

  static std::size_t Hash(const google::protobuf::Message& message);
};

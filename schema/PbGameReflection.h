#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace google::protobuf {
class Descriptor;
class EnumDescriptor;
class FileDescriptor;
class Message;
}  // namespace google::protobuf

// The registry of the pb_game schema: its file descriptor, the message and enumeration
// descriptors by schema position, and the lookup of a message type by full name. Built on the
// first use from any thread (concurrent first uses wait for the one build), read-only after.
class PbGameReflection {
 public:
  static constexpr int kMessageCount = 359;
  static constexpr int kEnumCount = 35;

  PbGameReflection() = delete;

  // The schema's file descriptor, "pb_game.proto".
  static const google::protobuf::FileDescriptor* Descriptor();

  // Descriptor of the message at `position` (0..358), nullptr outside that range.
  static const google::protobuf::Descriptor* MessageAt(int position);
  // Descriptor of the enumeration at `position` (0..34), nullptr outside that range.
  static const google::protobuf::EnumDescriptor* EnumAt(int position);

  struct FoundMessage {
    const google::protobuf::Descriptor* descriptor;
    std::unique_ptr<google::protobuf::Message> message;  // a new empty instance
  };
  // Looks up one of the schema's top-level messages by its full name ("pb_game.C2G_Login").
  // Names without the package, map-entry types and enumerations give nothing.
  static std::optional<FoundMessage> FindMessage(std::string_view fullName);

  // The serialized FileDescriptorProto of the schema (no source information, no JSON names),
  // from which other protobuf runtimes can register the same schema.
  static const std::string& SerializedDescriptor();
};

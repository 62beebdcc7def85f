#include "schema/PbGameReflection.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>

#include "schema/pb_game.pb.h"

namespace {

constexpr std::string_view kPackagePrefix = "pb_game.";

}  // namespace

const google::protobuf::FileDescriptor* PbGameReflection::Descriptor() {
  // Reaching a generated class's descriptor builds the file from its embedded descriptor in
  // the generated pool; the static makes every later call a plain load.
  static const google::protobuf::FileDescriptor* const file =
      pb_game::Server_Request::descriptor()->file();
  return file;
}

const google::protobuf::Descriptor* PbGameReflection::MessageAt(int position) {
  const auto* file = Descriptor();
  if (position < 0 || position >= file->message_type_count()) return nullptr;
  return file->message_type(position);
}

const google::protobuf::EnumDescriptor* PbGameReflection::EnumAt(int position) {
  const auto* file = Descriptor();
  if (position < 0 || position >= file->enum_type_count()) return nullptr;
  return file->enum_type(position);
}

std::optional<PbGameReflection::FoundMessage> PbGameReflection::FindMessage(
    std::string_view fullName) {
  if (!fullName.starts_with(kPackagePrefix)) return std::nullopt;
  const std::string_view name = fullName.substr(kPackagePrefix.size());
  // A top-level name holds no dot; this keeps map-entry types ("CfgGlobal.X") out.
  if (name.empty() || name.find('.') != std::string_view::npos) return std::nullopt;
  const auto* file = Descriptor();
  const auto* descriptor = file->FindMessageTypeByName(std::string(name));
  if (descriptor == nullptr || descriptor->containing_type() != nullptr) return std::nullopt;
  const auto* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor);
  if (prototype == nullptr) return std::nullopt;
  return FoundMessage{descriptor, std::unique_ptr<google::protobuf::Message>(prototype->New())};
}

const std::string& PbGameReflection::SerializedDescriptor() {
  static const std::string bytes = [] {
    google::protobuf::FileDescriptorProto proto;
    Descriptor()->CopyTo(&proto);
    return proto.SerializeAsString();
  }();
  return bytes;
}

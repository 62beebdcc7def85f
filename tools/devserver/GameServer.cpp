#include "tools/devserver/GameServer.h"

#include <chrono>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include "tools/devserver/Handlers.h"
#include "tools/devserver/Session.h"

namespace devserver {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Lists and maps of the account hold this many entries, records nest this deep: together about
// 3.5 KB encoded, the size of a real player's save at login.
constexpr int kAccountEntries = 3;
constexpr int kAccountDepth = 3;

std::string Word(std::mt19937_64& random) {
  static constexpr const char* kWords[] = {"amber", "brook", "cedar", "dune", "ember", "fjord",
                                           "grove", "heath", "inlet", "juniper", "kestrel", "larch"};
  return std::string(kWords[random() % std::size(kWords)]) + "-" + std::to_string(random() % 1000);
}

// One value of a scalar, string or enumeration field; records are filled by the caller.
void SetOne(Message& message, const FieldDescriptor* field, std::mt19937_64& random) {
  const Reflection* r = message.GetReflection();
  const bool list = field->is_repeated();
  const auto small = static_cast<std::int64_t>(1 + random() % 100000);
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      list ? r->AddInt32(&message, field, static_cast<std::int32_t>(small))
           : r->SetInt32(&message, field, static_cast<std::int32_t>(small));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      list ? r->AddInt64(&message, field, small) : r->SetInt64(&message, field, small);
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      list ? r->AddUInt32(&message, field, static_cast<std::uint32_t>(small))
           : r->SetUInt32(&message, field, static_cast<std::uint32_t>(small));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      list ? r->AddUInt64(&message, field, static_cast<std::uint64_t>(small))
           : r->SetUInt64(&message, field, static_cast<std::uint64_t>(small));
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      list ? r->AddFloat(&message, field, static_cast<float>(small) / 8)
           : r->SetFloat(&message, field, static_cast<float>(small) / 8);
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      list ? r->AddDouble(&message, field, static_cast<double>(small) / 8)
           : r->SetDouble(&message, field, static_cast<double>(small) / 8);
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      // true, so that the field is written.
      list ? r->AddBool(&message, field, true) : r->SetBool(&message, field, true);
      break;
    case FieldDescriptor::CPPTYPE_ENUM: {
      const auto* type = field->enum_type();
      // A value other than the first (the default, which proto3 does not write) where there is one.
      const int index = type->value_count() > 1 ? 1 + static_cast<int>(random() % (type->value_count() - 1)) : 0;
      list ? r->AddEnum(&message, field, type->value(index))
           : r->SetEnum(&message, field, type->value(index));
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING:
      list ? r->AddString(&message, field, Word(random)) : r->SetString(&message, field, Word(random));
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      break;
  }
}

}  // namespace

void GameServer::Fill(Message& message, std::mt19937_64& random, int entries, int depth) {
  const auto* descriptor = message.GetDescriptor();
  const Reflection* r = message.GetReflection();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    const bool record = field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
    if (field->is_repeated()) {
      // A map entry is a record of key and value; its own depth does not count.
      const bool map = field->is_map();
      if (record && !map && depth <= 1) continue;
      for (int n = 0; n < entries; ++n) {
        if (record) {
          Fill(*r->AddMessage(&message, field), random, entries, map ? depth : depth - 1);
        } else {
          SetOne(message, field, random);
        }
      }
    } else if (record) {
      if (depth > 1) Fill(*r->MutableMessage(&message, field), random, entries, depth - 1);
    } else {
      SetOne(message, field, random);
    }
  }
}

pb_game::Account GameServer::MakeAccount(std::uint64_t guid) {
  std::mt19937_64 random(guid);
  pb_game::Account account;
  Fill(account, random, kAccountEntries, kAccountDepth);
  account.set_guid(guid);
  return account;
}

HandlerTable GameServer::Handlers() {
  HandlerTable table;
  table.fallback = Handlers::Echo();

  const auto answer = [](Session& session, std::string_view method, const Message& body) {
    const std::string bytes = body.SerializeAsString();
    session.SendFrame(Frames::EncodeEnvelope(
        method, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  };
  const auto bodyOf = [](const Request& request, Message& into) {
    const auto& body = request.envelope->serializedRequest;
    return into.ParseFromArray(body.data(), static_cast<int>(body.size()));
  };

  // The login server's answer: this same server is also the game server.
  table.byMethod["pb_game.C2L_ServerGameInfo"] = [answer, bodyOf](Session& session, const Request& request) {
    pb_game::C2L_ServerGameInfo ask;
    if (!bodyOf(request, ask)) return session.Close();
    pb_game::L2C_ServerGameInfo info;
    info.set_address(session.LocalAddress());
    info.set_announcementid(ask.announcementid());
    info.set_announcement("Welcome to the dev server");
    answer(session, "pb_game.L2C_ServerGameInfo", info);
  };

  table.byMethod["pb_game.C2G_Login"] = [answer, bodyOf](Session& session, const Request& request) {
    pb_game::C2G_Login login;
    if (!bodyOf(request, login)) return session.Close();
    pb_game::G2C_Login reply;
    *reply.mutable_accountdata() = MakeAccount(login.guid());
    reply.set_servertime(std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count());
    reply.set_isnew(login.guid() == 0);
    answer(session, "pb_game.G2C_Login", reply);
  };

  table.byMethod["pb_game.Server_HeartBeat"] = [answer](Session& session, const Request&) {
    answer(session, "pb_game.Server_HeartBeat", pb_game::Server_HeartBeat());
  };

  table.byMethod["pb_game.C2G_GetLeaderboard"] = [answer, bodyOf](Session& session, const Request& request) {
    pb_game::C2G_GetLeaderboard ask;
    if (!bodyOf(request, ask)) return session.Close();
    std::mt19937_64 random(static_cast<std::uint64_t>(ask.timestamp()));
    pb_game::G2C_GetLeaderboard board;
    Fill(board, random, 3, 3);
    answer(session, "pb_game.G2C_GetLeaderboard", board);
  };
  return table;
}

}  // namespace devserver

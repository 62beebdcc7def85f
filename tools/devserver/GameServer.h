#pragma once
// What the dev server answers as a login and game server: the game-server address to a
// C2L_ServerGameInfo, a G2C_Login with a whole generated Account to a C2G_Login, a heartbeat to
// a heartbeat, a generated leaderboard to a C2G_GetLeaderboard; anything else is echoed.
#include <cstdint>
#include <random>

#include "schema/pb_game.pb.h"
#include "tools/devserver/HandlerTable.h"

namespace google::protobuf {
class Message;
}

namespace devserver {

class GameServer {
 public:
  static HandlerTable Handlers();

  // The account of a guid: every field and every record set, from data drawn with the guid as
  // the seed (the same guid gives the same account); about 3.5 KB encoded.
  static pb_game::Account MakeAccount(std::uint64_t guid);

  // Sets every field of message, each list and map with `entries` entries, records nested up
  // to `depth` levels (deeper ones are left absent).
  static void Fill(google::protobuf::Message& message, std::mt19937_64& random, int entries,
                   int depth);
};

}  // namespace devserver

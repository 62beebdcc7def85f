#include "tools/devserver/Frames.h"

#include <cstring>

#include "schema/pb_game.pb.h"

namespace devserver {
namespace {

void PutU32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::uint32_t Frames::ReadU32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

ByteArray Frames::Header(std::uint32_t id, std::int32_t length) {
  ByteArray header(kHeadLength);
  PutU32(header.data(), id);
  PutU32(header.data() + 4, static_cast<std::uint32_t>(length));
  return header;
}

ByteArray Frames::Frame(std::uint32_t id, std::span<const std::uint8_t> payload) {
  ByteArray frame = Header(id, static_cast<std::int32_t>(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

ByteArray Frames::Burst(std::uint32_t firstId, const std::vector<ByteArray>& payloads) {
  ByteArray out;
  for (const auto& payload : payloads) {
    ByteArray frame = Frame(firstId++, payload);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

std::vector<ByteArray> Frames::Split(std::span<const std::uint8_t> bytes,
                                     const std::vector<std::size_t>& cuts) {
  std::vector<ByteArray> pieces;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    if (cut <= from || cut >= bytes.size()) continue;
    pieces.emplace_back(bytes.begin() + from, bytes.begin() + cut);
    from = cut;
  }
  pieces.emplace_back(bytes.begin() + from, bytes.end());
  return pieces;
}

ByteArray Frames::EncodeEnvelope(std::string_view method, std::span<const std::uint8_t> body) {
  pb_game::Server_Request request;
  request.set_method(std::string(method));
  request.set_serializedrequest(reinterpret_cast<const char*>(body.data()), body.size());
  ByteArray bytes(request.ByteSizeLong());
  if (!bytes.empty()) request.SerializeWithCachedSizesToArray(bytes.data());
  return bytes;
}

std::optional<Envelope> Frames::DecodeEnvelope(std::span<const std::uint8_t> payload) {
  pb_game::Server_Request request;
  if (!request.ParseFromArray(payload.data(), static_cast<int>(payload.size())))
    return std::nullopt;
  Envelope envelope;
  envelope.method = request.method();
  const std::string& body = request.serializedrequest();
  envelope.serializedRequest.assign(body.begin(), body.end());
  return envelope;
}

}  // namespace devserver

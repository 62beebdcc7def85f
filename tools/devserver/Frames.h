#pragma once
// Wire frames as the dev servers write and read them: an 8-byte header (frame id uint32 LE,
// payload length int32 LE), then the payload, an encoded pb_game.Server_Request.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

using ByteArray = std::vector<std::uint8_t>;

constexpr int kHeadLength = 8;
// Exclusive upper bound of a payload length.
constexpr int kBufferLength = 0x80000;

struct Envelope {
  std::string method;
  ByteArray serializedRequest;
};

class Frames {
 public:
  // A header announcing any length, valid or not.
  static ByteArray Header(std::uint32_t id, std::int32_t length);
  // A whole frame: header with the payload's length, then the payload.
  static ByteArray Frame(std::uint32_t id, std::span<const std::uint8_t> payload);
  // Several frames back to back (ids from firstId up), as one buffer.
  static ByteArray Burst(std::uint32_t firstId, const std::vector<ByteArray>& payloads);
  // Bytes cut at the given offsets (ascending) into pieces.
  static std::vector<ByteArray> Split(std::span<const std::uint8_t> bytes,
                                      const std::vector<std::size_t>& cuts);

  // An encoded envelope {Method, SerializedRequest}.
  static ByteArray EncodeEnvelope(std::string_view method, std::span<const std::uint8_t> body);
  // Decodes an envelope; empty when the bytes are not one.
  static std::optional<Envelope> DecodeEnvelope(std::span<const std::uint8_t> payload);

  static std::uint32_t ReadU32(const std::uint8_t* in);
};

}  // namespace devserver

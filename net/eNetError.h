#pragma once

namespace QelNet {

// Why a connector stopped. The scripts see these names and values.
enum class eNetError : int {
  NE_None = 0,                 // orderly stop by the owner, or destruction while open
  NE_ReadBufferOverflow = 1,   // a received header announced a length below 1 or too large
  NE_WriteBufferOverflow = 2,  // a payload to write was empty or too large
  NE_WriteBufferError = 3,     // a write could not start or completed with an error
  NE_OutOfWorking = 4,         // the connect failed, or the peer closed the connection
  NE_TimeOut = 5,              // the owner's connect time-out
  NE_VersionError = 6,         // only when a caller of the owner's stop passes it
  NE_HeadDataError = 7,        // a header read could not start or completed with an error
  NE_PackDataError = 8,        // a payload read could not start or completed with an error
};

}  // namespace QelNet

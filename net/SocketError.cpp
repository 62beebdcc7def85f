#include "net/SocketError.h"

#include <asio/error.hpp>

#include <cerrno>

namespace QelNet {
namespace {

struct ErrorPair {
  int osError;
  int code;
};

// errno -> code. EAGAIN and EWOULDBLOCK are one value on Linux; EPIPE (a send after the
// connection was shut down) has no code of its own and reads as "shut down".
constexpr ErrorPair kTable[] = {
    {EINTR, 10004},        {EBADF, 10009},         {EACCES, 10013},
    {EFAULT, 10014},       {EINVAL, 10022},        {EMFILE, 10024},
    {EWOULDBLOCK, 10035},  {EINPROGRESS, 10036},   {EALREADY, 10037},
    {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},  {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},   {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045}, {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},     {ENETUNREACH, 10051},   {ENETRESET, 10052},
    {ECONNABORTED, 10053}, {ECONNRESET, 10054},    {ENOBUFS, 10055},
    {EISCONN, 10056},      {ENOTCONN, 10057},      {ESHUTDOWN, 10058},
    {EPIPE, 10058},        {ETOOMANYREFS, 10059},  {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061}, {ELOOP, 10062},         {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},  {ENOTEMPTY, 10066},
    {EUSERS, 10068},       {EDQUOT, 10069},        {ESTALE, 10070},
    {EREMOTE, 10071},
};

}  // namespace

int SocketError::FromErrno(int osError) {
  if (osError == 0) return 0;
  for (const auto& pair : kTable)
    if (pair.osError == osError) return pair.code;
  return Unknown;
}

int SocketError::FromError(const std::error_code& error) {
  if (!error) return 0;
  const std::error_category& category = error.category();
  // asio reports socket failures in categories of its own: "asio.system" carries errno values,
  // "asio.netdb" the resolver's outcomes.
  if (category == std::system_category() || category == std::generic_category() ||
      category == asio::error::get_system_category())
    return FromErrno(error.value());
  if (category == asio::error::get_netdb_category()) {
    switch (error.value()) {
      case asio::error::host_not_found: return 11001;
      case asio::error::host_not_found_try_again: return 11002;
      case asio::error::no_recovery: return 11003;
      case asio::error::no_data: return 11004;
      default: return Unknown;
    }
  }
  return Unknown;
}

std::string SocketError::Message(const std::error_code& error) { return error.message(); }

std::string SocketError::FullText(const std::error_code& error) {
  return "SocketException (" + std::to_string(FromError(error)) + ", " +
         error.category().name() + ":" + std::to_string(error.value()) + "): " + error.message();
}

}  // namespace QelNet

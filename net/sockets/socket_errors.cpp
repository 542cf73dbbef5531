#include "net/sockets/socket_errors.h"

#include <netdb.h>

#include <array>
#include <cerrno>

namespace pelrano {

namespace {

struct SocketErrorEntry {
    int errnoValue; // 0 for entries reached only by their number (look-up errors)
    std::int32_t code;
    const char* text;
};

// EWOULDBLOCK equals EAGAIN on Linux, so one row serves both.
constexpr std::array kSocketErrors{
    SocketErrorEntry{EINTR, 10004, "Interrupted function call"},
    SocketErrorEntry{EBADF, 10009, "File handle is not valid"},
    SocketErrorEntry{EACCES, 10013, "Permission denied"},
    SocketErrorEntry{EFAULT, 10014, "Bad address"},
    SocketErrorEntry{EINVAL, 10022, "Invalid argument"},
    SocketErrorEntry{EMFILE, 10024, "Too many open files"},
    SocketErrorEntry{EAGAIN, kSocketWouldBlock, "Resource temporarily unavailable"},
    SocketErrorEntry{EINPROGRESS, 10036, "Operation now in progress"},
    SocketErrorEntry{EALREADY, 10037, "Operation already in progress"},
    SocketErrorEntry{ENOTSOCK, 10038, "Socket operation on nonsocket"},
    SocketErrorEntry{EDESTADDRREQ, 10039, "Destination address required"},
    SocketErrorEntry{EMSGSIZE, 10040, "Message too long"},
    SocketErrorEntry{EPROTOTYPE, 10041, "Protocol wrong type for socket"},
    SocketErrorEntry{ENOPROTOOPT, 10042, "Bad protocol option"},
    SocketErrorEntry{EPROTONOSUPPORT, 10043, "Protocol not supported"},
    SocketErrorEntry{EOPNOTSUPP, 10045, "Operation not supported"},
    SocketErrorEntry{EAFNOSUPPORT, 10047, "Address family not supported by protocol family"},
    SocketErrorEntry{EADDRINUSE, 10048, "Address already in use"},
    SocketErrorEntry{EADDRNOTAVAIL, 10049, "Cannot assign requested address"},
    SocketErrorEntry{ENETDOWN, 10050, "Network is down"},
    SocketErrorEntry{ENETUNREACH, 10051, "Network is unreachable"},
    SocketErrorEntry{ENETRESET, 10052, "Network dropped connection on reset"},
    SocketErrorEntry{ECONNABORTED, 10053, "Software caused connection abort"},
    SocketErrorEntry{ECONNRESET, kSocketConnectionReset, "Connection reset by peer"},
    // Writing to a stream the peer has ended: the peer is gone, the same failure as a reset.
    SocketErrorEntry{EPIPE, kSocketConnectionReset, "Connection reset by peer"},
    SocketErrorEntry{ENOBUFS, 10055, "No buffer space available"},
    SocketErrorEntry{EISCONN, 10056, "Socket is already connected"},
    SocketErrorEntry{ENOTCONN, kSocketNotConnected, "Socket is not connected"},
    SocketErrorEntry{ESHUTDOWN, 10058, "Cannot send after socket shutdown"},
    SocketErrorEntry{ETIMEDOUT, kSocketTimedOut, "Connection timed out"},
    SocketErrorEntry{ECONNREFUSED, kSocketConnectionRefused, "Connection refused"},
    SocketErrorEntry{EHOSTDOWN, 10064, "Host is down"},
    SocketErrorEntry{EHOSTUNREACH, 10065, "No route to host"},
    SocketErrorEntry{0, 11001, "Host not found"},
    SocketErrorEntry{0, 11002, "Nonauthoritative host not found"},
    SocketErrorEntry{0, 11003, "This is a nonrecoverable error"},
    SocketErrorEntry{0, 11004, "Valid name, no data record of requested type"},
};

} // namespace

std::int32_t socketErrorCode(int errnoValue)
{
    for (const SocketErrorEntry& entry : kSocketErrors) {
        if (entry.errnoValue != 0 && entry.errnoValue == errnoValue)
            return entry.code;
    }
    return errnoValue;
}

std::int32_t lookupErrorCode(int gaiError)
{
    switch (gaiError) {
    case EAI_NONAME:
        return 11001;
    case EAI_AGAIN:
        return 11002;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return 11004;
    case EAI_SYSTEM:
        return socketErrorCode(errno);
    default:
        return 11003;
    }
}

const char* socketErrorText(std::int32_t code)
{
    for (const SocketErrorEntry& entry : kSocketErrors) {
        if (entry.code == code)
            return entry.text;
    }
    return "Socket error";
}

} // namespace pelrano

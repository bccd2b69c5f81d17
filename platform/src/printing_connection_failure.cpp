// Why no connection to the CUPS server could be made. The CUPS library reports every failed
// connection as "Host is down"; one more attempt of our own gives the reason a person can act
// on: a name that doesn't resolve, a refused connection, an unreachable network, no answer.
#include <cups/cups.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "printing_internal.h"

namespace {

// How long the second attempt waits for the server's answer; a server that did not accept
// within the connection's own time-out is not waited for again.
constexpr int kAttemptWaitMsec = 250;
constexpr char kNoAnswer[] = "no answer";

// errno of one connection attempt to address, 0 when it connects, -1 when no answer came.
int MyAttemptError(http_addr_t* address) {
  const int fd = socket(address->addr.sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  int error = 0;
  if (connect(fd, &address->addr, socklen_t(httpAddrLength(address))) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd wait{fd, POLLOUT, 0};
      socklen_t length = sizeof error;
      if (poll(&wait, 1, kAttemptWaitMsec) <= 0) {
        error = -1;
      } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
      }
    }
  }
  close(fd);
  return error;
}

}  // namespace

std::string PfConnectionFailureText() {
  const std::string port = std::to_string(ippPort());
  http_addrlist_t* addresses = httpAddrGetList(cupsServer(), AF_UNSPEC, port.c_str());
  // A name that doesn't resolve: the library's words say so.
  if (addresses == nullptr) return cupsLastErrorString();
  // The first address's reason counts; the library tried them in this order too.
  int first = 0;
  bool connected = false;
  for (http_addrlist_t* entry = addresses; entry != nullptr && !connected; entry = entry->next) {
    const int error = MyAttemptError(&entry->addr);
    connected = error == 0;
    if (first == 0) first = error;
  }
  httpAddrFreeList(addresses);
  if (connected || first == 0) return cupsLastErrorString();  // it accepts now
  return first > 0 ? std::strerror(first) : kNoAnswer;
}

// The scripted SNMP v1 agent: BER decoding of requests and encoding of answers.
#include "snmp_test_agent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace snmptest {
namespace {

// Plays an SNMP agent on a loopback UDP socket, with a script that decides the answers. One thread
// receives a datagram, decodes it, records the request under the mutex, calls the script and sends
// its reply unless that is silent. Encoding works from the inside out, because a BER length stands
// before its content; decoding works from the outside in, with a new Reader for each nested value.
// The table functions build data that a script can serve through NextInTable, one variable per
// request.
constexpr std::uint8_t kTagSequence = 0x30;
constexpr std::uint8_t kTagOid = 0x06;
constexpr std::uint8_t kTagResponse = 0xA2;
const Oid kTableEntry = {1, 3, 6, 1, 4, 1, 40917, 1, 1, 1, 1, 6, 13, 1, 1};

using Bytes = std::vector<std::uint8_t>;

void AppendLength(Bytes& out, size_t length) {
  // Lengths below 128 take one byte; longer ones take a byte with the top bit set that counts the
  // length bytes after it. So 5 becomes 05, and 300 becomes 82 01 2C.
  if (length < 0x80) {
    out.push_back(std::uint8_t(length));
    return;
  }
  Bytes digits;
  for (; length != 0; length >>= 8) digits.insert(digits.begin(), std::uint8_t(length & 0xFF));
  out.push_back(std::uint8_t(0x80 | digits.size()));
  out.insert(out.end(), digits.begin(), digits.end());
}

Bytes Tlv(std::uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  AppendLength(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// Gives the shortest big-endian two's complement form: 300 becomes 01 2C and -1 becomes FF. 128
// becomes 00 80, as its zero byte must stay or the value would read as negative.
Bytes IntegerContent(long value) {
  Bytes out;
  for (int shift = 56; shift > 0; shift -= 8) {
    // Skip leading bytes that only repeat the sign.
    const auto byte = std::uint8_t((value >> shift) & 0xFF);
    const auto next = std::uint8_t((value >> (shift - 8)) & 0xFF);
    if (out.empty() && ((byte == 0x00 && !(next & 0x80)) || (byte == 0xFF && (next & 0x80)))) {
      continue;
    }
    out.push_back(byte);
  }
  // The lowest byte is written outside the loop, so that 0 and -1 still get one byte.
  out.push_back(std::uint8_t(value & 0xFF));
  return out;
}

Bytes OidContent(const Oid& name) {
  Bytes out;
  if (name.size() < 2) return Bytes{0};
  // The first two numbers share one byte: 1.3 becomes 43.
  out.push_back(std::uint8_t(name[0] * 40 + name[1]));
  for (size_t i = 2; i < name.size(); ++i) {
    // Each further number is split into groups of seven bits, highest first, with the top bit set
    // on all but the last byte. 40917 becomes 82 BF 55.
    Bytes digits{std::uint8_t(name[i] & 0x7F)};
    for (std::uint32_t rest = name[i] >> 7; rest != 0; rest >>= 7) {
      digits.insert(digits.begin(), std::uint8_t(0x80 | (rest & 0x7F)));
    }
    out.insert(out.end(), digits.begin(), digits.end());
  }
  return out;
}

// A BER reader over one packet; every read fails soft on truncated input.
struct Reader {
  const std::uint8_t* at;
  const std::uint8_t* end;

  // Takes the next value and moves at behind it. Content points into the packet, without a copy,
  // so the packet must outlive its use. On false the caller should stop reading, since at may
  // already have moved.
  bool Read(std::uint8_t* tag, const std::uint8_t** content, size_t* length) {
    if (end - at < 2) return false;
    *tag = *at++;
    size_t n = *at++;
    if (n & 0x80) {
      size_t digits = n & 0x7F;
      // A length without digits (the indefinite form) is refused, and so is one of more than four
      // bytes.
      if (digits == 0 || digits > 4 || size_t(end - at) < digits) return false;
      n = 0;
      while (digits-- > 0) n = (n << 8) | *at++;
    }
    // Compares with the bytes left before at moves, so that content and length stay within the
    // enclosing value.
    if (size_t(end - at) < n) return false;
    *content = at;
    *length = n;
    at += n;
    return true;
  }
};

Oid DecodeOid(const std::uint8_t* content, size_t length) {
  Oid name;
  if (length == 0) return name;
  name.push_back(content[0] / 40);
  name.push_back(content[0] % 40);
  std::uint32_t value = 0;
  for (size_t i = 1; i < length; ++i) {
    value = (value << 7) | (content[i] & 0x7F);
    // A clear top bit ends a number: 82 BF 55 gives 2, then 319, then 40917.
    if (!(content[i] & 0x80)) {
      name.push_back(value);
      value = 0;
    }
  }
  return name;
}

// Decodes a v1 request; the request ID's encoding is kept to echo it.
std::optional<Request> DecodeRequest(const Bytes& packet, Bytes* requestId) {
  // Follows the message's fixed order: version, community, then the PDU with request ID, two
  // integers and the list of variables. The version's value is not checked.
  Reader message{packet.data(), packet.data() + packet.size()};
  std::uint8_t tag;
  const std::uint8_t* content;
  size_t length;
  if (!message.Read(&tag, &content, &length) || tag != kTagSequence) return std::nullopt;
  Reader body{content, content + length};
  if (!body.Read(&tag, &content, &length) || tag != kTagInteger) return std::nullopt;
  Request request;
  if (!body.Read(&tag, &content, &length) || tag != kTagOctetString) return std::nullopt;
  request.community.assign(reinterpret_cast<const char*>(content), length);
  if (!body.Read(&tag, &content, &length)) return std::nullopt;
  request.pduType = tag;
  Reader pdu{content, content + length};
  if (!pdu.Read(&tag, &content, &length) || tag != kTagInteger) return std::nullopt;
  requestId->assign(content, content + length);
  for (size_t i = 0; i < length; ++i) request.requestId = (request.requestId << 8) | content[i];
  // Passes over the two fields between the request ID and the variables.
  for (int skip = 0; skip < 2; ++skip) {
    if (!pdu.Read(&tag, &content, &length)) return std::nullopt;
  }
  if (!pdu.Read(&tag, &content, &length) || tag != kTagSequence) return std::nullopt;
  Reader list{content, content + length};
  // Only the first variable's name is taken. A list that is empty or can't be read leaves the name
  // empty, and the request still counts as decoded.
  if (list.Read(&tag, &content, &length) && tag == kTagSequence) {
    Reader bind{content, content + length};
    if (bind.Read(&tag, &content, &length) && tag == kTagOid) {
      request.name = DecodeOid(content, length);
    }
  }
  return request;
}

Bytes EncodeResponse(const std::string& community, const Bytes& requestId, const Reply& reply) {
  Bytes binds;
  for (const VarBind& var : reply.vars) {
    Bytes bind = Tlv(kTagOid, OidContent(var.name));
    const Bytes value = Tlv(var.type, var.content);
    bind.insert(bind.end(), value.begin(), value.end());
    const Bytes sequence = Tlv(kTagSequence, bind);
    binds.insert(binds.end(), sequence.begin(), sequence.end());
  }
  // The ID goes back byte for byte as it came, so the client finds its own encoding in the answer.
  Bytes pdu = Tlv(kTagInteger, requestId);
  for (const Bytes& part :
       {Tlv(kTagInteger, IntegerContent(reply.errorStatus)),
        Tlv(kTagInteger, IntegerContent(reply.errorIndex)), Tlv(kTagSequence, binds)}) {
    pdu.insert(pdu.end(), part.begin(), part.end());
  }
  // Version field 0 stands for SNMP v1.
  Bytes body = Tlv(kTagInteger, IntegerContent(0));
  for (const Bytes& part :
       {Tlv(kTagOctetString, Bytes(community.begin(), community.end())), Tlv(kTagResponse, pdu)}) {
    body.insert(body.end(), part.begin(), part.end());
  }
  return Tlv(kTagSequence, body);
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

VarBind IntegerVar(Oid name, long value) {
  return VarBind{std::move(name), kTagInteger, IntegerContent(value)};
}

VarBind StringVar(Oid name, const std::string& bytes) {
  return VarBind{std::move(name), kTagOctetString, Bytes(bytes.begin(), bytes.end())};
}

Oid TableCell(std::uint32_t column, std::uint32_t row) {
  Oid name = kTableEntry;
  // The cell's name is the 15 numbers of the entry, then column at index 15, a fixed 1 at index 16
  // and row at index 17. ProfileTableTwice relies on these positions.
  name.insert(name.end(), {column, 1, row});
  return name;
}

Table ProfileTable(std::uint32_t rows, std::uint32_t columns) {
  Table table;
  for (std::uint32_t column = 1; column <= columns; ++column) {
    for (std::uint32_t row = 1; row <= rows; ++row) {
      char fileName[16];
      // Row 7 gives "P00007.ICC".
      std::snprintf(fileName, sizeof fileName, "P%05u.ICC", unsigned(row));
      const Oid name = TableCell(column, row);
      switch (column) {
        case 1:
          table[name] = IntegerVar(name, long(row));
          break;
        case 2:
          table[name] = IntegerVar(name, 4);
          break;
        case 3:
          table[name] = StringVar(name, "Profile " + std::to_string(row));
          break;
        case 4:
          table[name] = StringVar(name, fileName);
          break;
        case 5:
        case 7:
          table[name] = IntegerVar(name, 1);
          break;
        default:
          table[name] = IntegerVar(name, 0);
          break;
      }
    }
  }
  return table;
}

// Adds a second copy of every cell with 2 in place of 1 at index 16. Column 1 of the copy holds
// row + 1000, so row 3 reads 3 in the first set and 1003 in the second; the other columns are
// equal.
Table ProfileTableTwice(std::uint32_t rows, std::uint32_t columns) {
  Table table = ProfileTable(rows, columns);
  // The loop walks a copy, because it adds entries to table as it goes.
  const Table first = table;
  for (const auto& [name, cell] : first) {
    Oid second = name;
    second[16] = 2;
    VarBind copy = cell;
    copy.name = second;
    if (name[15] == 1) copy = IntegerVar(second, long(name[17]) + 1000);
    table[second] = copy;
  }
  return table;
}

Reply NextInTable(const Table& table, const Request& request) {
  // upper_bound finds the first entry strictly after the requested name, which need not be in the
  // table itself. A client that asks again with each name it receives thus walks the whole table,
  // until the error reply ends it.
  const auto next = table.upper_bound(request.name);
  if (next == table.end()) return Reply{false, kErrNoSuchName, 1, {}};
  return Reply{false, 0, 0, {next->second}};
}

TestAgent::TestAgent(Script script, std::uint16_t port) : script_(std::move(script)) {
  socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = Loopback(port);
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // The destructor doesn't run when the constructor throws, so the socket is closed here.
    if (socket_ >= 0) ::close(socket_);
    throw std::runtime_error("test agent: cannot bind 127.0.0.1");
  }
  socklen_t size = sizeof address;
  ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
  // Read back from the socket, because with port 0 the system chooses the number.
  port_ = ntohs(address.sin_port);
  // Started last, since serve() uses the socket and the script at once.
  thread_ = std::thread([this] { serve(); });
}

TestAgent::~TestAgent() {
  stop_ = true;
  // The thread must have ended before the socket is closed, as it may still be polling or
  // answering on it.
  thread_.join();
  ::close(socket_);
}

int TestAgent::requestCount(std::uint8_t pduType) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const Request& request : requests_) count += request.pduType == pduType ? 1 : 0;
  return count;
}

std::vector<Request> TestAgent::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void TestAgent::serve() {
  Bytes packet(65536);
  while (!stop_) {
    pollfd ready{socket_, POLLIN, 0};
    // The wait ends after 20 milliseconds at the latest, so that a set stop_ is noticed even when
    // no requests come.
    if (::poll(&ready, 1, 20) <= 0) continue;
    sockaddr_in peer{};
    socklen_t peerSize = sizeof peer;
    const ssize_t received = ::recvfrom(socket_, packet.data(), packet.size(), 0,
                                        reinterpret_cast<sockaddr*>(&peer), &peerSize);
    if (received <= 0) continue;
    Bytes requestId;
    const auto request =
        DecodeRequest(Bytes(packet.begin(), packet.begin() + received), &requestId);
    // A packet that can't be decoded gets no answer and is not recorded.
    if (!request) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the answer goes out, so a client that has its answer finds the request in
      // requests().
      requests_.push_back(*request);
    }
    // Called without the mutex, so a script may itself call requestCount() or requests(), which
    // lock it.
    const Reply reply = script_(*request);
    if (reply.silent) continue;
    const Bytes answer = EncodeResponse(request->community, requestId, reply);
    ::sendto(socket_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer),
             peerSize);
  }
}

}  // namespace snmptest

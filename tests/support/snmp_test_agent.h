// A scripted SNMP v1 agent on 127.0.0.1 for faults that no stock agent produces: it decodes
// GET and GETNEXT requests from real UDP packets and answers what the test's script says.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace snmptest {

using Oid = std::vector<std::uint32_t>;

constexpr std::uint8_t kTagInteger = 0x02;
constexpr std::uint8_t kTagOctetString = 0x04;
constexpr std::uint8_t kTagNull = 0x05;
constexpr std::uint8_t kTagGet = 0xA0;
constexpr std::uint8_t kTagGetNext = 0xA1;
constexpr std::uint8_t kTagEndOfMibView = 0x82;

constexpr int kErrNoSuchName = 2;
constexpr int kErrGenErr = 5;

// One variable binding of an answer: the value's BER tag and its content bytes.
struct VarBind {
  Oid name;
  std::uint8_t type = kTagNull;
  std::vector<std::uint8_t> content;
};
VarBind IntegerVar(Oid name, long value);
VarBind StringVar(Oid name, const std::string& bytes);

struct Request {
  std::uint8_t pduType = 0;
  std::string community;
  long requestId = 0;  // the same on every retry of one request
  Oid name;            // of the first variable binding
};

struct Reply {
  bool silent = false;  // send nothing
  int errorStatus = 0;
  int errorIndex = 0;
  std::vector<VarBind> vars;
};

class TestAgent {
 public:
  using Script = std::function<Reply(const Request&)>;
  // Binds 127.0.0.1:port (0 picks a free one) and answers on its own thread until destroyed.
  explicit TestAgent(Script script, std::uint16_t port = 0);
  ~TestAgent();
  TestAgent(const TestAgent&) = delete;
  TestAgent& operator=(const TestAgent&) = delete;

  std::uint16_t port() const { return port_; }
  int requestCount(std::uint8_t pduType) const;
  std::vector<Request> requests() const;

 private:
  void serve();

  Script script_;
  int socket_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

// The instance OID of a cell of the device profile table.
Oid TableCell(std::uint32_t column, std::uint32_t row);

// A device's variables in OID order.
using Table = std::map<Oid, VarBind>;
// A device profile table of rows 1 to rows and columns 1 to columns: column 1 the row number,
// 2 disk (4), 3 "Profile N", 4 "PNNNNN.ICC", 5 class 1 (RGB), 7 available (1), others 0.
Table ProfileTable(std::uint32_t rows, std::uint32_t columns);
// The table of ProfileTable once more under the unused sub-identifier 2, its rows in the same
// slots: column 1 there holds the row number plus 1000.
Table ProfileTableTwice(std::uint32_t rows, std::uint32_t columns);
// GETNEXT over a table: the first variable after the request's OID, noSuchName past the end.
Reply NextInTable(const Table& table, const Request& request);

}  // namespace snmptest

// Debian's snmpsimd on 127.0.0.1 for tests and benchmarks: the agent as a child process serving
// the .snmprec files of a directory (the community is a file's name), ready once it answers.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace snmpsim {

// A UDP port on 127.0.0.1 that nothing holds at the time of the call; 0 when none can be had.
std::uint16_t FreeUdpPort();

class Agent {
 public:
  // Starts snmpsimd on dataDir at 127.0.0.1:port and waits (about fifteen seconds at most) until
  // it answers a GET with community, with any answer, error status or not.
  Agent(const std::string& dataDir, std::uint16_t port, const std::string& community);
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  // What the agent printed, for a failure message.
  std::string log() const;

 private:
  bool bAnswers(const std::string& community);

  std::uint16_t port_;
  std::string dir_;  // its cache and its log
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace snmpsim

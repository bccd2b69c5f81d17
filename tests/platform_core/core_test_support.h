// Helpers shared by the object-service tests: live-object accounting, text conversion, locale.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/CoreServices.h"

// Fails a test that leaves objects alive that it created.
class LiveObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { liveAtStart_ = PfLiveObjectCount(); }
  void TearDown() override {
    EXPECT_EQ(PfLiveObjectCount(), liveAtStart_) << "objects leaked or over-released";
  }

 private:
  long liveAtStart_ = 0;
};

// The UTF-8 text of a string, or "<null>".
inline std::string Utf8(CFStringRef s) {
  if (s == nullptr) return "<null>";
  const CFIndex size =
      CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  std::string buffer(std::size_t(size), '\0');
  if (!CFStringGetCString(s, buffer.data(), size, kCFStringEncodingUTF8)) return "<unconvertible>";
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

// The UTF-8 text of a string that the caller owns, released here.
inline std::string Utf8Consumed(CFStringRef s) {
  std::string text = Utf8(s);
  CFRelease(s);
  return text;
}

// Sets a locale variable for one scope and restores what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// An environment variable of the test process set for the life of an object:
// the earlier value (or its absence) comes back when the object goes away.
// The Linux layer reads its proxy variables and KX_CA_BUNDLE at each request,
// so rows that set them hold the Linux layer; Windows' WinHTTP and WinINet
// take their proxy and their trusted roots from the system's own settings.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace kxtest {

class ScopedEnvironmentVariable {
 public:
  // Sets `name` to `value`; a null `value` removes the variable.
  ScopedEnvironmentVariable(const char* name, const char* value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    Set(value);
  }
  ~ScopedEnvironmentVariable() { Set(before_ ? before_->c_str() : nullptr); }
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  void Set(const char* value) {
#ifdef _WIN32
    _putenv_s(name_.c_str(), value ? value : "");  // an empty value removes it
#else
    if (value) setenv(name_.c_str(), value, 1); else unsetenv(name_.c_str());
#endif
  }

  std::string name_;
  std::optional<std::string> before_;
};

}  // namespace kxtest

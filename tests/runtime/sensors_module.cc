// A stand-in for the analytics upload module with the four exports the bridge
// resolves. Every call appends one line to the file named by KX_SENSORS_LOG:
// the export's name, then its arguments, tab-separated, texts as hex bytes
// (so code-page bytes and line feeds arrive exactly) and the number in
// decimal. "DoCommand" and "DoDownLoadFile" answer from the comma-separated
// lists in KX_SENSORS_COMMAND_ANSWER and KX_SENSORS_DOWNLOAD_ANSWER: the n-th
// call the n-th number, the last one again after that (0 without a list).
// Built with KX_SENSORS_PARTIAL it lacks "DoInitSensors" and
// "DoReleaseSensors". The log is written with plain system calls and no
// static objects, because the release export runs while the process exits.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#if defined(_WIN32)
#define SENSORS_EXPORT extern "C" __declspec(dllexport)
#else
#define SENSORS_EXPORT extern "C" __attribute__((visibility("default")))
#endif
#ifndef O_BINARY
#define O_BINARY 0  // Windows' C runtime would turn "\n" into "\r\n" without it
#endif

namespace {

std::string Hex(const char* text) {
  if (!text) return "(null)";
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    out += digits[*p >> 4];
    out += digits[*p & 15];
  }
  return out;
}

void Log(const std::string& line) {
  const char* path = std::getenv("KX_SENSORS_LOG");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_BINARY, 0644);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t written = write(fd, text.data(), text.size());
  (void)written;
  close(fd);
}

int Answer(const char* variable, int* calls) {
  const char* value = std::getenv(variable);
  if (!value) return 0;
  int index = (*calls)++;
  while (index-- > 0) {
    const char* comma = std::strchr(value, ',');
    if (!comma) break;
    value = comma + 1;
  }
  return std::atoi(value);
}

int g_command_calls = 0;
int g_download_calls = 0;

}  // namespace

#ifndef KX_SENSORS_PARTIAL
SENSORS_EXPORT int DoInitSensors(const char* tools, const char* first, int number,
                                 const char* second, const char* third, const char* json) {
  Log("DoInitSensors\t" + Hex(tools) + "\t" + Hex(first) + "\t" + std::to_string(number) + "\t" +
      Hex(second) + "\t" + Hex(third) + "\t" + Hex(json));
  return 7;  // a failure the bridge does not look at
}

SENSORS_EXPORT int DoReleaseSensors() {
  Log("DoReleaseSensors");
  return 0;
}
#endif

SENSORS_EXPORT int DoCommand(const char* first, const char* second) {
  Log("DoCommand\t" + Hex(first) + "\t" + Hex(second));
  return Answer("KX_SENSORS_COMMAND_ANSWER", &g_command_calls);
}

SENSORS_EXPORT int DoDownLoadFile(const char* first, const char* second) {
  Log("DoDownLoadFile\t" + Hex(first) + "\t" + Hex(second));
  return Answer("KX_SENSORS_DOWNLOAD_ANSWER", &g_download_calls);
}

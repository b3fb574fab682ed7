// The diagnostic log, Orv_Update.log beside the executable: one UTF-8 line
// per event with the local time, for support staff who must find out why an
// update failed. It holds every status line and the reasons the user is not
// shown (addresses and HTTP statuses, the system's error texts, why a release
// or a file was refused). Capped: past kDiagnosticLogCap bytes the file becomes
// Orv_Update.old.log (replacing an older one) and a new file begins.
// The file stays open between lines (sharing reading and writing) until
// CloseDiagnosticLog or SetDiagnosticLog. Process-wide; any thread; writing
// never fails loudly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv::win {

inline constexpr unsigned long long kDiagnosticLogCap = 1 << 20;

// Where the log goes; empty writes nothing.
void SetDiagnosticLog(std::wstring path);
// Lets go of the file; the next line opens it again.
void CloseDiagnosticLog();
// The file an over-full log is moved to.
std::wstring OlderDiagnosticLogPath(const std::wstring& path);

// Appends `text` as one line (line breaks inside it become blanks).
void LogEvent(std::wstring_view text);

// While one lives, the lines its thread logs are held, each with the time it
// was logged, instead of written: work done ahead (a file fetched ahead of the
// one the window shows) keeps its lines for the moment its turn comes, so that
// the log reads in the order of the status lines. Lines not taken are written
// when it goes.
class HeldLogLines {
 public:
  HeldLogLines();
  ~HeldLogLines();
  HeldLogLines(const HeldLogLines&) = delete;
  HeldLogLines& operator=(const HeldLogLines&) = delete;
  std::vector<std::string> Take();

 private:
  std::vector<std::string> lines_;
  std::vector<std::string>* outer_;
};

// Writes lines that HeldLogLines held, as they are.
void WriteLogLines(const std::vector<std::string>& lines);

}  // namespace orv::win

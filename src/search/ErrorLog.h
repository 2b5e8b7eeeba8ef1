// The scan's error log: one CR LF line appended per error, the file opened and closed each time.
#pragma once

#include <string>
#include <string_view>

namespace vellum {

// The line the log gets for an entry that could not be handled (without its CR LF).
std::string ErrorLogLine(std::string_view path);

// Appends line + CR LF to the file at logPath, creating it when missing; keeps no handle open.
// Raises the error type, naming the log and the reason, when it cannot open or write the file.
void AppendErrorLogLine(const std::string& logPath, std::string_view line);

}  // namespace vellum

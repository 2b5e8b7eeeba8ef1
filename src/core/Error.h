// The run-time error every subsystem raises: a number and a description a user can read.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vellum {

namespace ErrorNumber {
constexpr std::int32_t Overflow = 6;
constexpr std::int32_t OutOfMemory = 7;
constexpr std::int32_t SubscriptOutOfRange = 9;
constexpr std::int32_t FileNotFound = 53;
constexpr std::int32_t DiskFull = 61;
constexpr std::int32_t PermissionDenied = 70;
constexpr std::int32_t PathFileAccess = 75;
constexpr std::int32_t PathNotFound = 76;
constexpr std::int32_t InvalidFileFormat = 321;
constexpr std::int32_t DialogCancelled = 32755;
constexpr std::int32_t NoConnection = static_cast<std::int32_t>(0x80040004u);
}  // namespace ErrorNumber

// A description is UTF-8 text. A path goes into it as LocaleToUtf8(path) (its bytes, with any
// that are not valid shown as U+FFFD); each front end converts descriptions once, where it shows
// them.
class Error : public std::runtime_error {
 public:
  Error(std::int32_t number, const std::string& description)
      : std::runtime_error(description), number_(number) {}

  std::int32_t Number() const { return number_; }
  std::string Description() const { return what(); }

 private:
  std::int32_t number_;
};

// Turns an errno value into the error type: "<what>: <the system's reason>" (what is UTF-8).
Error ErrorFromErrno(int errnoValue, const std::string& what);

}  // namespace vellum

// Where report writers put their bytes: memory for tests, a file that replaces its target atomically.
#pragma once

#include <string>
#include <string_view>

namespace vellum {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

class StringSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { bytes_.append(bytes); }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Writes a temporary file in the target's folder; Commit renames it over the target.
// Destroyed without Commit (an error on the way), it removes the temporary file: the
// old target stays as it was. A read-only existing target is refused at construction.
class AtomicFileSink : public ByteSink {
 public:
  explicit AtomicFileSink(const std::string& targetPath);
  ~AtomicFileSink() override;
  AtomicFileSink(const AtomicFileSink&) = delete;
  AtomicFileSink& operator=(const AtomicFileSink&) = delete;

  void Write(std::string_view bytes) override;
  void Commit();

 private:
  void Flush();
  void Abandon();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace vellum

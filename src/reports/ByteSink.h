// Where report writers put their bytes: memory for tests, or a report file on disk.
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

// The file layer of the reports. A regular file, or a new one, is replaced atomically: the bytes
// go to a temporary file in the target's folder that Commit renames over the target, with the old
// file's mode and owner (where permitted); destroyed without Commit (an error on the way), it
// removes the temporary file and the old target stays as it was. A FIFO, a terminal or another
// character device is written in place as the bytes come. A file with several hard links is
// written in place by Commit once the whole report stands in the temporary file, so every link
// sees the new report. A read-only target, a block device or a socket is refused at construction.
class AtomicFileSink : public ByteSink {
 public:
  explicit AtomicFileSink(const std::string& targetPath);
  ~AtomicFileSink() override;
  AtomicFileSink(const AtomicFileSink&) = delete;
  AtomicFileSink& operator=(const AtomicFileSink&) = delete;

  void Write(std::string_view bytes) override;
  void Commit();

 private:
  enum class Way { Replace, CopyIntoLinked, InPlace };

  void OpenTemporary(const std::string& what, unsigned mode, int owner, int group);
  void OpenInPlace(const std::string& what);
  void CopyIntoTarget();
  void Flush();
  void Abandon();
  std::string What() const;

  std::string target_;
  std::string temp_;
  Way way_ = Way::Replace;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace vellum

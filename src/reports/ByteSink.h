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
// sees the new report; a copy of the old bytes is kept until then and put back when the writing
// fails. A symbolic link is written through, as a shell's redirection does: a dangling one makes
// the file it names. A read-only target, a block device or a socket is refused at construction.
// SIGINT, SIGTERM and SIGHUP remove the hidden files on their way (see TemporaryFiles.h).
class AtomicFileSink : public ByteSink {
 public:
  explicit AtomicFileSink(const std::string& targetPath);
  ~AtomicFileSink() override;
  AtomicFileSink(const AtomicFileSink&) = delete;
  AtomicFileSink& operator=(const AtomicFileSink&) = delete;

  // Raises what the constructor would for targetPath, leaving no file behind: a run refuses a
  // target before its work rather than after it.
  static void CheckTarget(const std::string& targetPath);

  void Write(std::string_view bytes) override;
  void Commit();

 private:
  enum class Way { Replace, CopyIntoLinked, InPlace };

  AtomicFileSink() = default;
  // Follows the links of targetPath and decides the way, or raises why the target is refused.
  void Plan(const std::string& targetPath);
  void Open();
  void OpenTemporary(unsigned mode, int owner, int group);
  void OpenInPlace();
  void CopyIntoTarget();
  void Flush();
  void Abandon();
  std::string What() const;

  std::string given_;   // as the caller named it
  std::string target_;  // the file written: given_ with its symbolic links followed
  std::string temp_;
  int tempSlot_ = -1;
  Way way_ = Way::Replace;
  unsigned mode_ = 0;
  int owner_ = -1, group_ = -1;
  int fd_ = -1;
  std::string buffer_;
  off_t written_ = 0;  // bytes in the file
  off_t queued_ = 0;   // of them, handed to the disk ahead of the sync
};

}  // namespace vellum

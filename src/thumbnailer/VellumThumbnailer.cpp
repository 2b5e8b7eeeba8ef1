// vellum-thumbnailer: the file manager's picture of an Inventor document (freedesktop thumbnailer).
// Usage: vellum-thumbnailer -s SIZE INPUT OUTPUT
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "core/Error.h"
#include "core/Text.h"
#include "inventor/Thumbnail.h"
#include "pictures/Picture.h"

namespace {

// Exit status 2 stands for wrong arguments here, and also for a failed write or a thrown error;
// status 1 is kept for a document that gives no picture.
int Usage() {
  std::cerr << "usage: vellum-thumbnailer -s SIZE INPUT OUTPUT\n";
  return 2;
}

// The message is expected in UTF-8 and is turned to the terminal's encoding only here, so callers
// convert paths before adding them.
int Fail(const std::string& message, int status) {
  std::cerr << "vellum-thumbnailer: " << vellum::Utf8ToLocale(message) << "\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Programs start in the "C" locale; the user's has to be set before the paths are converted.
  std::setlocale(LC_ALL, "");
  if (argc != 5 || std::strcmp(argv[1], "-s") != 0) return Usage();
  const std::string sizeText = argv[2];
  // At most four digits, so stoul, which stands outside the try, can neither throw nor overflow:
  // "0256" gives 256, "-5" is refused.
  if (sizeText.empty() || sizeText.size() > 4 ||
      sizeText.find_first_not_of("0123456789") != std::string::npos)
    return Usage();
  const auto size = static_cast<std::uint32_t>(std::stoul(sizeText));
  if (size == 0) return Usage();
  const std::string input = argv[3];
  const std::string output = argv[4];
  const std::string name = vellum::LocaleToUtf8(input);
  try {
    const vellum::ThumbnailReading reading = vellum::ReadThumbnailFile(input);
    if (reading.problem) return Fail(*reading.problem, 1);
    if (!reading.picture) return Fail(name + ": no thumbnail stored", 1);
    const vellum::Thumbnail& picture = *reading.picture;
    // SIZE is the largest the file manager wants: a picture that fits goes as stored.
    const bool fits = picture.width <= size && picture.height <= size;
    // With SIZE 256 a 200 by 128 picture passes 0, a 300 by 200 one passes 256.
    const std::string png = vellum::ThumbnailPng(picture, fits ? 0 : size, name);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    out.close();
    // Tested after close, which flushes, so a late write failure is seen too and no partial
    // picture is left behind.
    if (!out) {
      std::remove(output.c_str());
      return Fail("cannot write " + vellum::LocaleToUtf8(output), 2);
    }
    return 0;
  } catch (const vellum::Error& e) {
    return Fail(e.Description(), 2);
  } catch (const std::exception& e) {
    return Fail(name + ": " + e.what(), 2);
  }
}

// The real window program on a virtual X server: its main window appears with its caption.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

bool OnPath(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(ProgramUnderXvfb, MainWindowAppearsWithItsCaption) {
  if (!OnPath("xvfb-run") || !OnPath("xwininfo")) GTEST_SKIP() << "xvfb-run or xwininfo missing";
  const std::string command = std::string("xvfb-run -a -s '-screen 0 1280x800x24' sh '") +
                              VELLUM_XVFB_SCRIPT + "' '" + VELLUM_PROGRAM + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace

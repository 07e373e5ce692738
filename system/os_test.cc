#include "system/os.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "error/run_error.h"
#include "tests/run_error_code.h"
#include "tests/temp_path.h"

namespace zelok {
namespace {

// One run at a time in an exchange directory: the lock is taken, given back
// at its close, and taken again; a directory that is not there cannot be
// locked. (Two runs waiting for each other are in the operator tests.)
TEST(OsTest, DirectoryLockIsTakenAndGivenBack) {
  const std::string dir = make_scratch_directory("zelok-os");
  const os::Handle first = os::lock_directory(dir);
  os::close_file(first);
  const os::Handle again = os::lock_directory(dir);
  os::close_file(again);
  EXPECT_NE(run_error_code([&] { os::lock_directory(dir + "/nowhere"); }), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zelok

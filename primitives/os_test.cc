#include "primitives/os.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "primitives/run_error.h"
#include "tests/run_error_code.h"
#include "tests/temp_path.h"

namespace zelok {
namespace {

// One run at a time in an exchange directory: a second lock of the same
// lock file fails at once with run error 70, and is free again once the
// first is closed. A missing lock file is created.
TEST(OsTest, LockIsExclusiveUntilClosed) {
  const std::string dir = make_scratch_directory("zelok-os");
  const Text name = dir + "/zelok.lck";
  const os::Handle first = os::lock_exclusively(name);
  EXPECT_TRUE(std::filesystem::exists(name));
  try {
    os::lock_exclusively(name);
    ADD_FAILURE() << "a second lock was taken";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code, ErrorCode::permission_denied);
    EXPECT_EQ(error.message, "run error 70 (permission denied): cannot lock " + name +
                                 ": Resource temporarily unavailable");
  }
  os::close_file(first);
  const os::Handle again = os::lock_exclusively(name);
  os::close_file(again);
  EXPECT_EQ(run_error_code([&] { os::lock_exclusively(dir + "/nowhere/zelok.lck"); }), 76);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zelok

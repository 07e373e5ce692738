#include "system/os.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "error/run_error.h"
#include "system/clock.h"
#include "tests/run_error_code.h"
#include "tests/temp_path.h"
#include "tests/test_system.h"

namespace zelok {
namespace {

// One run at a time in an exchange directory: the lock is taken, seen
// taken from a handle of its own (a try that does not wait), given back,
// and taken again; a directory that is not there cannot be locked. (Two
// runs waiting for each other are in the operator tests.)
TEST(OsTest, DirectoryLockIsTakenAndGivenBack) {
  const std::string dir = make_scratch_directory("zelok-os");
  ASSERT_TRUE(test_system::directory_lock_free(dir));
  const os::Handle first = os::lock_directory(dir, "zelok.lck");
  EXPECT_FALSE(test_system::directory_lock_free(dir));
  os::unlock_directory(first);
  // Only once it is seen free is it taken again, which would wait otherwise.
  ASSERT_TRUE(test_system::directory_lock_free(dir));
  const os::Handle again = os::lock_directory(dir, "zelok.lck");
  EXPECT_FALSE(test_system::directory_lock_free(dir));
  os::unlock_directory(again);
  EXPECT_NE(run_error_code([&] { os::lock_directory(dir + "/nowhere", "zelok.lck"); }), 0);
  std::filesystem::remove_all(dir);
}

// A log beyond 4 GiB, as years of batches make it: opened for reading and
// to append, appended to at its end and emptied, where 32-bit file offsets
// refuse the open (EOVERFLOW). The file is sparse and takes no room.
TEST(OsTest, FileBeyondFourGibIsOpenedAppendedToAndEmptied) {
  const std::string dir = make_scratch_directory("zelok-os");
  const std::string name = dir + "/zelok.log";
  constexpr std::int64_t size = (std::int64_t{1} << 32) + 5;
  {
    std::ofstream file(name, std::ios::binary);
    file << "first";
    file.seekp(size - 1);
    file.put('\n');
    ASSERT_TRUE(file) << "cannot make " << name;
  }
  const auto bytes_at = [&](std::int64_t position, std::size_t count) {
    std::ifstream file(name, std::ios::binary);
    std::string bytes(count, '\0');
    file.seekg(position);
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
  };
  const auto size_now = [&] {
    std::ifstream file(name, std::ios::binary | std::ios::ate);
    return static_cast<std::int64_t>(file.tellg());
  };

  const os::OpenedFile read = os::open_file(name, OpenMode::read);
  char head[5];
  EXPECT_EQ(std::string(head, os::read_some(read.handle, name, head, sizeof head)), "first");
  os::close_file(read.handle);

  const os::OpenedFile log = os::open_file(name, OpenMode::append);
  EXPECT_EQ(os::write_some(log.handle, name, "tail\r\n", 6), 6u);
  os::close_file(log.handle);
  EXPECT_EQ(size_now(), size + 6);
  EXPECT_EQ(bytes_at(size - 1, 8), "\ntail\r\n");

  const os::OpenedFile reply = os::open_file(name, OpenMode::write);
  os::empty_file(reply.handle, name);
  os::close_file(reply.handle);
  EXPECT_EQ(size_now(), 0);
  std::filesystem::remove_all(dir);
}

// The clock after the end of 32-bit time (2038-01-19 03:14:07 UTC) and of
// its unsigned form (2106-02-07 06:28:15 UTC), through the clock's seam:
// each at noon UTC, whose date is the same in every time zone within 11
// hours of UTC.
TEST(OsTest, ClockGoesOnAfter2038) {
  struct Case {
    std::int64_t seconds;
    const char* date;
  };
  const Case cases[] = {
      {2147515200, "01-19-2038"},
      {2214129600, "02-29-2040"},
      {4294987200, "02-07-2106"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(date_text(os::local_time(c.seconds)), c.date);
  }
}

}  // namespace
}  // namespace zelok

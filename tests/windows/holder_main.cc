// Another program, as a Windows mailbox machine has them: a virus scanner
// or a backup agent holding an exchange file, a program mapping one, the
// mailbox holding the directory's lock. Built beside the Windows tests,
// which start it next to a run.
//
//   zelok_holder hold FILE SHARE MS READY   holds FILE open for reading,
//                                           sharing as SHARE says (letters
//                                           r, w, d; "-" for none)
//   zelok_holder map FILE MS READY          maps FILE into its memory
//   zelok_holder lock FILE MS READY         holds the whole of FILE locked
//   zelok_holder words ARG...               one line per word after its
//                                           name: the C runtime's, then the
//                                           server's own, both in hex
//
// Each hold lasts MS milliseconds; READY is created once it is in place.
// Exit status 0, or 1 with a line when the hold cannot be taken.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "system/os.h"

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "zelok_holder: cannot %s: Windows error %lu\n", what, ::GetLastError());
  return 1;
}

DWORD share_of(const std::string& letters) {
  DWORD share = 0;
  for (char c : letters) {
    if (c == 'r') share |= FILE_SHARE_READ;
    if (c == 'w') share |= FILE_SHARE_WRITE;
    if (c == 'd') share |= FILE_SHARE_DELETE;
  }
  return share;
}

void tell_ready(const char* ready) {
  const HANDLE file = ::CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
}

std::string hex(const std::string& word) {
  std::string text;
  char digits[4];
  for (unsigned char c : word) {
    std::snprintf(digits, sizeof digits, "%02X", c);
    text += digits;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "words") {
    for (int i = 2; i < argc; ++i) std::printf("runtime %s\n", hex(argv[i]).c_str());
    const auto words = zelok::os::command_words(argc, argv);
    for (std::size_t i = 2; i < words.size(); ++i) std::printf("own %s\n", hex(words[i]).c_str());
    return 0;
  }
  const bool hold = mode == "hold" && argc == 6;
  if (!hold && !((mode == "map" || mode == "lock") && argc == 5)) {
    std::fprintf(stderr, "usage: zelok_holder hold|map|lock FILE [SHARE] MS READY\n");
    return 2;
  }
  const char* name = argv[2];
  const DWORD milliseconds = static_cast<DWORD>(std::atol(argv[hold ? 4 : 3]));
  const char* ready = argv[hold ? 5 : 4];
  const DWORD access = mode == "map" ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const DWORD share = hold ? share_of(argv[3]) : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE file = ::CreateFileA(name, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail("open the file");
  HANDLE mapping = nullptr;
  void* view = nullptr;
  OVERLAPPED whole{};
  if (mode == "map") {
    mapping = ::CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (mapping == nullptr) return fail("map the file");
    view = ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    if (view == nullptr) return fail("map a view of the file");
  } else if (mode == "lock" && !::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    return fail("lock the file");
  }
  tell_ready(ready);
  ::Sleep(milliseconds);
  if (view != nullptr) ::UnmapViewOfFile(view);
  if (mapping != nullptr) ::CloseHandle(mapping);
  if (mode == "lock") ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  ::CloseHandle(file);
  return 0;
}

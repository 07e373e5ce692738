# No source includes a file through "..": the rooms' wall (each room sees
# only its own folder and those below it, through build/PRESET/rooms/) holds
# only for names taken from the include folders, and a name written from the
# including file's own folder, such as "../system/clock.h" in geo/, would
# pass it. Run by every build before the rooms are compiled.
#
# cmake -Droot=SOURCE_DIR [-Dfolders=A;B] -P cmake/check_includes.cmake
if(NOT DEFINED folders)
  set(folders error numeric text system geo server tests bench fuzz)
endif()
set(found "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}/${folder}/*.cc" "${root}/${folder}/*.h"
       "${root}/${folder}/*.c")
  foreach(file IN LISTS files)
    # The fixtures hold such an include on purpose, for the test of this check.
    if(NOT folders STREQUAL "tests/fixtures" AND file MATCHES "/tests/fixtures/")
      continue()
    endif()
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.[/\\\\]")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name "${root}" "${file}")
      string(APPEND found "\n  ${name}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "an include through \"..\" passes the rooms' wall; name the file from its room "
                      "(\"system/clock.h\"):${found}")
endif()

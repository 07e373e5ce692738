# Installation, which the Debian package of debian/ takes as it is, and the
# Windows archive. The program, its compressed manual page, the systemd
# units with the service's commands, the journal catalog, the sysusers.d
# and tmpfiles.d entries that set the service up, the logrotate entry for
# the log, and the documentation (README, the example batch and its
# script) are installed; the tests are not. The Debian changelog,
# NEWS.Debian and the copyright file are debian/'s, installed by
# debhelper. The version is the project's, in the package, the manual
# page and the changelog alike.
include(GNUInstallDirs)

find_program(ZELOK_GZIP gzip REQUIRED)
set(zelok_doc_build ${CMAKE_CURRENT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${zelok_doc_build})

# gzip -n: no name and no time stamp in the file, so the same input always
# gives the same bytes.
function(zelok_gzip input output)
  execute_process(COMMAND ${ZELOK_GZIP} -9 -n -c ${input} OUTPUT_FILE ${output}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip of ${input} failed")
  endif()
endfunction()

configure_file(docs/zelok.1.in ${zelok_doc_build}/zelok.1 @ONLY)
zelok_gzip(${zelok_doc_build}/zelok.1 ${zelok_doc_build}/zelok.1.gz)

if(WIN32)
  # The Windows archive, zelok-VERSION-win64.zip: the program, its manual
  # in HTML, the documents, and the example batch with its reply and the
  # batch file that shows how a mailbox calls the server.
  find_program(ZELOK_MANDOC mandoc REQUIRED)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/zelok.html
    COMMAND ${ZELOK_MANDOC} -T html ${zelok_doc_build}/zelok.1
            > ${CMAKE_CURRENT_BINARY_DIR}/zelok.html
    DEPENDS ${zelok_doc_build}/zelok.1
    COMMENT "The manual page in HTML")
  add_custom_target(zelok_manual_html ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/zelok.html)
  # Every member of the archive carries the time of the last changelog
  # entry (SOURCE_DATE_EPOCH, or debian/changelog's) and a mode of its
  # own, whatever the builder's clock and umask: the same commit gives the
  # same archive. The stripping of zelok.exe writes that time into its
  # header too (binutils reads SOURCE_DATE_EPOCH), not the clock's; the
  # archive's members' DOS times are those of UTC, whatever the builder's
  # time zone (the archive is written by the process that installs).
  set(zelok_epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT zelok_epoch)
    find_program(ZELOK_DPKG_PARSECHANGELOG dpkg-parsechangelog REQUIRED)
    execute_process(COMMAND ${ZELOK_DPKG_PARSECHANGELOG} -l ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog -S Timestamp
                    OUTPUT_VARIABLE zelok_epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog)
  install(CODE "set(ENV{SOURCE_DATE_EPOCH} ${zelok_epoch})\nset(ENV{TZ} UTC0)")
  install(TARGETS zelok RUNTIME DESTINATION .)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zelok.html README.md CHANGELOG.md LICENSE DESTINATION .)
  # The pages that README names, where it names them.
  install(FILES docs/windows.md docs/wiring.md DESTINATION docs)
  install(FILES examples/zelok.in examples/zelok.out examples/zelok.cmd DESTINATION examples)
  install(CODE "
    set(staged \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    execute_process(COMMAND chmod -R u=rwX,go=rX \"\${staged}\" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND find \"\${staged}\" -exec touch -h -d @${zelok_epoch} {} +
                    COMMAND_ERROR_IS_FATAL ANY)")
else()
  install(TARGETS zelok RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped program also loses the compiler's .comment and .note sections,
  # which no run needs, as Debian's own packages do.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(
        COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zelok\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  install(FILES ${zelok_doc_build}/zelok.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The Debian changelog, NEWS.Debian and the copyright file come from
  # debian/, installed by debhelper.
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The pages that README names, where it names them.
  install(FILES docs/wiring.md docs/windows.md docs/service.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
  install(FILES examples/zelok.in examples/zelok.out DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  # The failure notice, which the set-up installs: nothing of it lies in
  # /usr/share/doc, which minimal systems leave out (Debian policy 12.3).
  # Its unit is static, started by the drop-in alone; the drop-in is
  # copied to /etc by the operator who wants it.
  install(FILES examples/zelok-notify.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/zelok RENAME notify.conf)
  # The set-up's test batch, for the same reason.
  install(FILES examples/zelok.in DESTINATION ${CMAKE_INSTALL_DATADIR}/zelok RENAME example.in)
  install(PROGRAMS examples/run.sh DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  # Where systemd looks for units, sysusers.d and tmpfiles.d entries and
  # journal catalogs of packages: PREFIX/lib, never a multiarch library
  # directory (systemd reads /usr/local/lib too). The service's commands,
  # in PREFIX/lib/zelok, and the service name the program and them where
  # they are installed.
  set(zelok_unit_build ${CMAKE_CURRENT_BINARY_DIR}/unit)
  file(MAKE_DIRECTORY ${zelok_unit_build})
  foreach(unit_file zelok.service lib/run lib/try-failed)
    file(READ contrib/${unit_file} zelok_text)
    string(REPLACE "/usr/bin/zelok" "${CMAKE_INSTALL_FULL_BINDIR}/zelok" zelok_text "${zelok_text}")
    string(REPLACE "/usr/lib/zelok/" "${CMAKE_INSTALL_PREFIX}/lib/zelok/" zelok_text "${zelok_text}")
    get_filename_component(unit_name ${unit_file} NAME)
    file(WRITE ${zelok_unit_build}/${unit_name} "${zelok_text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/contrib/${unit_file})
  endforeach()
  # Debian 12's debhelper finds a package's units in /lib/systemd/system
  # alone (the same directory as /usr/lib/systemd/system on a merged /usr):
  # debian/rules names it.
  set(ZELOK_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING "Where the systemd units are installed")
  install(FILES contrib/zelok.path contrib/zelok-retry.timer ${zelok_unit_build}/zelok.service examples/zelok-failed.service
          DESTINATION ${ZELOK_SYSTEMD_UNIT_DIR})
  install(PROGRAMS ${zelok_unit_build}/run ${zelok_unit_build}/try-failed DESTINATION lib/zelok)
  install(FILES contrib/zelok.catalog DESTINATION lib/systemd/catalog)
  install(FILES contrib/zelok.sysusers DESTINATION lib/sysusers.d RENAME zelok.conf)
  install(FILES contrib/zelok.tmpfiles DESTINATION lib/tmpfiles.d RENAME zelok.conf)
  # logrotate reads /etc/logrotate.d alone, whatever the prefix: an entry in
  # /usr/local/etc/logrotate.d would never be read.
  set(ZELOK_LOGROTATE_DIR /etc/logrotate.d CACHE PATH "Where logrotate reads the entry for zelok.log")
  install(FILES contrib/zelok.logrotate DESTINATION ${ZELOK_LOGROTATE_DIR} RENAME zelok)
endif()

# The Windows archive; the Debian package is built from debian/ by
# dpkg-buildpackage.
if(WIN32)
  set(CPACK_PACKAGE_NAME zelok)
  set(CPACK_PACKAGE_VENDOR "zelok developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch distance (QRB) server for a packet mailbox")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zelok-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
endif()

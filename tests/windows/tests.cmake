# The Windows suite: the host-neutral tests of the upper layers, the Win32
# platform tests and the end-to-end run of kestovan.exe. Cross-built, it
# runs under Wine in one prefix that a setup test makes and a cleanup
# test takes down again.
enable_testing()
if(CMAKE_CROSSCOMPILING)
  # GoogleTest for the target is built from its sources.
  set(KESTOVAN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for a cross build")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KESTOVAN_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
  set(KESTOVAN_GTEST gtest gtest_main)
else()
  find_package(GTest REQUIRED)
  set(KESTOVAN_GTEST GTest::gtest GTest::gtest_main)
endif()

add_executable(kestovan_windows_tests
  # Host-neutral tests of the suite
  tests/brand/fault_injection_test.cc
  tests/brand/mark_test.cc
  tests/brand/walk_test.cc
  tests/brand/zip_comment_test.cc
  tests/platform/archive_handle_test.cc
  tests/platform/cp437_test.cc
  tests/platform/stamps_test.cc
  tests/report/console_test.cc
  tests/report/console_text_test.cc
  tests/report/log_test.cc
  tests/report/presentation_test.cc
  tests/report/results_test.cc
  tests/report/run_lines_test.cc
  tests/report/summary_test.cc
  tests/report/timer_test.cc
  tests/run/comment_file_test.cc
  tests/run/help_test.cc
  # Their support, the parts that need no POSIX call
  tests/support/archive.cc
  tests/support/fault_files.cc
  tests/support/run_state.cc
  tests/support/screen_grid.cc
  tests/support/skips_fail.cc
  tests/support/stamp_keeping_files.cc
  # The same support services over Win32
  tests/windows/support_win32.cc
  tests/windows/host_files_win32.cc
  tests/windows/program_win32.cc
  # Windows platform tests
  tests/windows/files_find_test.cc
  tests/windows/paths_test.cc
  tests/windows/program_test.cc)
target_include_directories(kestovan_windows_tests PRIVATE tests)
target_link_libraries(kestovan_windows_tests PRIVATE kestovan_core ${KESTOVAN_GTEST})
target_link_options(kestovan_windows_tests PRIVATE -static)
target_compile_definitions(kestovan_windows_tests PRIVATE
  KESTOVAN_BINARY="$<TARGET_FILE:kestovan>"
  KESTOVAN_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
add_dependencies(kestovan_windows_tests kestovan)

# Starts kestovan.exe on a console and reads the screen buffer back.
add_executable(console_probe tests/windows/console_probe.cc)
target_link_options(console_probe PRIVATE -municode -static)

if(CMAKE_CROSSCOMPILING)
  # One Wine prefix and one persistent server for every test: the prefix
  # is made first, the server started after it.
  set(KESTOVAN_WINE_PREFIX ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix)
  # Wine maps Windows names to the host's by the locale: the suite sets a
  # UTF-8 one itself (C.UTF-8 is there on every Debian), so that names such
  # as Café.zip come through whatever the machine's LANG.
  set(KESTOVAN_WINE_ENVIRONMENT WINEPREFIX=${KESTOVAN_WINE_PREFIX} WINEDEBUG=-all
      LANG=C.UTF-8 LC_ALL=C.UTF-8)
  add_test(NAME WinePrefix.Start
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/wine_prefix.sh start)
  add_test(NAME WinePrefix.Stop
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/wine_prefix.sh stop)
  set_tests_properties(WinePrefix.Start PROPERTIES FIXTURES_SETUP Wine TIMEOUT 300
                       ENVIRONMENT "${KESTOVAN_WINE_ENVIRONMENT}")
  set_tests_properties(WinePrefix.Stop PROPERTIES FIXTURES_CLEANUP Wine
                       ENVIRONMENT "${KESTOVAN_WINE_ENVIRONMENT}")
  # The test binary runs once as a whole under Wine. The code page table's
  # check against Python's codec needs a Linux program, which the native
  # suite runs on the same table.
  add_test(NAME WineSuite
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/run_under_wine.sh
                   $<TARGET_FILE:kestovan_windows_tests> --gtest_brief=1
                   --gtest_filter=-Cp437Test.UpperHalfMatchesPythonsCodec)
  # The native program of the same sources brands a copy of the
  # end-to-end tree: the archives must come out the same. The test brings
  # the native build up to date first, and fails when there is none.
  set(KESTOVAN_NATIVE_BUILD ${CMAKE_CURRENT_SOURCE_DIR}/build
      CACHE PATH "The native build whose kestovan the Windows program is compared with")
  add_test(NAME WineEndToEnd
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/end_to_end.sh
                   $<TARGET_FILE:kestovan> ${KESTOVAN_NATIVE_BUILD})
  add_test(NAME WineConsole
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/console.sh
                   $<TARGET_FILE:kestovan> $<TARGET_FILE:console_probe>)
  # The zip that `cpack` makes here, unpacked and run.
  add_test(NAME WinePackage
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/package.sh
                   ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  add_test(NAME WineReadOnlyVolume
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/read_only_volume.sh
                   $<TARGET_FILE:kestovan>)
  set_tests_properties(WineReadOnlyVolume PROPERTIES SKIP_RETURN_CODE 77)
  set_tests_properties(WineSuite WineEndToEnd WineConsole WinePackage WineReadOnlyVolume PROPERTIES
                       FIXTURES_REQUIRED Wine TIMEOUT 600
                       ENVIRONMENT "${KESTOVAN_WINE_ENVIRONMENT}")
else()
  include(GoogleTest)
  gtest_discover_tests(kestovan_windows_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()

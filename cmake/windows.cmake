# The Windows build: cross-compiled with cmake/mingw-w64.cmake (scripts/build-windows) and tested
# under Wine (scripts/test-windows). The top-level CMakeLists.txt includes this file in place of
# the rest of it: tumbo.exe with the native Win32 windows (no Qt, no terminal form: a GUI program
# has no console), its zip, and the tests that run under Wine.
if(TUMBO_WITH_QT)
  message(FATAL_ERROR "The Windows build has no Qt windows: configure it with -DTUMBO_WITH_QT=OFF")
endif()
enable_language(RC)
# The W (UTF-16) forms of the Windows calls wherever a header offers both.
add_compile_definitions(UNICODE _UNICODE)

# zlib is linked into the programs from its static library (libz.a). FindZLIB would otherwise take
# the import library libz.dll.a, named by its full path, so that -static has no effect on it and
# every program would need zlib1.dll beside it, which no Windows has. A cache from before this
# choice still names the import library: it is looked up again.
set(ZLIB_USE_STATIC_LIBS ON)
if(ZLIB_LIBRARY_RELEASE MATCHES "\\.dll\\.a$")
  unset(ZLIB_LIBRARY_RELEASE CACHE)
endif()
find_package(ZLIB REQUIRED)
if(ZLIB_LIBRARY_RELEASE MATCHES "\\.dll\\.a$" OR NOT ZLIB_LIBRARY_RELEASE MATCHES "\\.a$")
  message(FATAL_ERROR "No static zlib for Windows (libz.a), only ${ZLIB_LIBRARY_RELEASE}: "
                      "install libz-mingw-w64-dev")
endif()

add_subdirectory(src/common)
add_subdirectory(src/platform)
add_subdirectory(src/settings)
add_subdirectory(src/file_ends)
add_subdirectory(src/recovery)
add_subdirectory(src/ui_port)
add_subdirectory(src/windows/win32)
add_subdirectory(src/run)

# tumbo.exe: the resources, the GUI subsystem (no console window) and the UTF-16 entry point
# (wWinMain).
function(tumbo_windows_program target)
  target_link_libraries(${target} PRIVATE tumbo_win32_resources)
  target_link_options(${target} PRIVATE -mwindows -municode)
endfunction()

# The portable zip, tumbo-<version>-windows-x64.zip in the build folder: the program without its
# debugging information and the short text on its use, with Windows line ends.
function(tumbo_windows_zip program)
  find_program(TUMBO_ZIP zip REQUIRED)
  set(zip ${CMAKE_BINARY_DIR}/tumbo-${PROJECT_VERSION}-windows-x64.zip)
  set(readme ${CMAKE_BINARY_DIR}/src/windows/win32/README-windows.txt)
  set(packed ${CMAKE_BINARY_DIR}/zip/$<TARGET_FILE_NAME:${program}>)
  add_custom_command(OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/zip
    COMMAND ${CMAKE_STRIP} --strip-debug -o ${packed} $<TARGET_FILE:${program}>
    COMMAND ${TUMBO_ZIP} -q -X -j ${zip} ${packed}
    COMMAND ${TUMBO_ZIP} -q -X -j -l ${zip} ${readme}
    DEPENDS ${program} ${readme}
    COMMENT "Packing ${zip}"
    VERBATIM)
  add_custom_target(windows_zip ALL DEPENDS ${zip})
endfunction()

add_executable(tumbo src/windows/win32/tumbo_main.cpp)
target_link_libraries(tumbo PRIVATE tumbo_run tumbo_windows_win32)
set_target_properties(tumbo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
tumbo_windows_program(tumbo)
tumbo_windows_zip(tumbo)

if(TUMBO_TESTS)
  enable_testing()
  # GoogleTest from Debian's source package (googletest), built with this toolchain: the host's
  # libgtest is a Linux library.
  set(TUMBO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TUMBO_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
  # The test programs list their tests when CTest runs, under the Wine set up for the tests, not
  # while they are built.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

  add_subdirectory(tests/support)
  add_subdirectory(tests/fakes)
  add_subdirectory(tests/common)
  add_subdirectory(tests/platform)
  add_subdirectory(tests/file_ends)
  # The profile store's core on bytes. (The other tests of tests/settings and tests/recovery build
  # their fixtures on POSIX paths so far.)
  add_executable(profile_store_test tests/settings/profile_store_test.cpp)
  target_link_libraries(profile_store_test PRIVATE tumbo_settings GTest::gtest_main)
  target_compile_definitions(profile_store_test
    PRIVATE TUMBO_SETTINGS_GOLDEN_DIR="${PROJECT_SOURCE_DIR}/tests/settings/golden")
  gtest_discover_tests(profile_store_test)
  # The store against the Windows profile functions it stands in for, on the same files.
  add_executable(profile_functions_test tests/settings/profile_functions_test.cpp)
  target_link_libraries(profile_functions_test PRIVATE tumbo_settings GTest::gtest_main)
  gtest_discover_tests(profile_functions_test)
  add_subdirectory(tests/windows/win32)
  add_subdirectory(tests/windows/imports)
endif()

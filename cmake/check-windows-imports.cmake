# Fails when a Windows program imports a DLL that is not part of Windows itself: such a program
# does not start on a Windows where that DLL is not beside it (zlib1.dll, libstdc++-6.dll,
# libgcc_s_seh-1.dll, libwinpthread-1.dll are the usual ones of a MinGW build).
#
#   cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DPROGRAM=<file.exe or file.zip> \
#         [-DWORK_DIR=<folder>] -P cmake/check-windows-imports.cmake
#
# A zip (what users download) is unpacked into WORK_DIR (default: a folder beside the zip) and
# every .exe in it is checked. The imports are read from "objdump -p", which lists each imported
# DLL, the delay-loaded ones too, on a line "DLL Name: <name>".
cmake_minimum_required(VERSION 3.25)

# Windows' own DLLs, in System32 on every Windows from 7 on, in lower case. The C runtime is
# msvcrt.dll, which the MinGW-w64 toolchain of Debian builds against. (A build against the
# Universal CRT would import api-ms-win-crt-*.dll, which Windows 7 has only with an update: they
# are left out on purpose.)
set(allowed
  advapi32.dll
  comctl32.dll
  comdlg32.dll
  gdi32.dll
  kernel32.dll
  msvcrt.dll
  ole32.dll
  oleaut32.dll
  shell32.dll
  shlwapi.dll
  user32.dll
  uxtheme.dll
  version.dll
)

if(NOT OBJDUMP OR NOT PROGRAM)
  message(FATAL_ERROR
    "usage: cmake -DOBJDUMP=<objdump> -DPROGRAM=<exe or zip> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "${PROGRAM} does not exist")
endif()

set(programs "${PROGRAM}")
if(PROGRAM MATCHES "\\.[zZ][iI][pP]$")
  if(NOT WORK_DIR)
    get_filename_component(name "${PROGRAM}" NAME_WLE)
    get_filename_component(folder "${PROGRAM}" DIRECTORY)
    set(WORK_DIR "${folder}/${name}-imports")
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(ARCHIVE_EXTRACT INPUT "${PROGRAM}" DESTINATION "${WORK_DIR}")
  file(GLOB_RECURSE programs "${WORK_DIR}/*.exe" "${WORK_DIR}/*.EXE")
  if(NOT programs)
    message(FATAL_ERROR "${PROGRAM} holds no .exe")
  endif()
endif()

set(failed FALSE)
foreach(program IN LISTS programs)
  execute_process(COMMAND "${OBJDUMP}" -p "${program}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE dump ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${program} failed (${status}): ${errors}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
  # Every Windows program imports at least kernel32.dll: no import at all means the listing was
  # not understood, which must not pass as a clean program.
  if(NOT lines)
    message(FATAL_ERROR "${program}: objdump lists no imported DLL")
  endif()
  set(imports "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    list(APPEND imports "${dll}")
  endforeach()
  list(REMOVE_DUPLICATES imports)
  list(SORT imports)
  set(foreign "")
  foreach(dll IN LISTS imports)
    if(NOT dll IN_LIST allowed)
      # One unwrapped line each (an error message would be wrapped), for people and for tests.
      message(NOTICE "${program} imports ${dll}, which is not one of Windows' own DLLs")
      list(APPEND foreign "${dll}")
      set(failed TRUE)
    endif()
  endforeach()
  if(NOT foreign)
    list(JOIN imports ", " shown)
    message(STATUS "${program} imports only Windows' own DLLs: ${shown}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "a program needs a DLL that Windows does not have")
endif()

# Checks a Windows binary's tables with objdump -p:
#   - it imports only system DLLs, so it runs without a compiler runtime
#     (libgcc_s_seh-1, libstdc++-6, libwinpthread-1) beside it;
#   - with -DEXPORTS=..., its export table names exactly those symbols and
#     its export directory names the DLL itself as -DDLL_NAME.
# cmake -DOBJDUMP=... -DBINARY=... [-DEXPORTS=umat_ -DDLL_NAME=viscohyper.dll] -P check_pe.cmake
execute_process(COMMAND ${OBJDUMP} -p ${BINARY} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${BINARY}")
endif()
get_filename_component(name ${BINARY} NAME)

# System DLLs present on every 64-bit Windows: the kernel, the C runtime
# (msvcrt or the universal CRT) and its API sets.
set(system_dll_pattern "^(KERNEL32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+|USER32|ADVAPI32|SHELL32|ole32|WS2_32)\\.dll$")
string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${table}")
set(imports "")
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  list(APPEND imports ${dll})
  if(NOT dll MATCHES "${system_dll_pattern}")
    message(FATAL_ERROR "${name} imports ${dll}, which is not a system DLL: link it statically")
  endif()
endforeach()
message(STATUS "${name} imports: ${imports}")

if(DEFINED EXPORTS)
  # The names after "[Ordinal/Name Pointer] Table", one "[   n] name" a line.
  string(FIND "${table}" "[Ordinal/Name Pointer] Table" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name} has no export name table")
  endif()
  string(SUBSTRING "${table}" ${at} -1 rest)
  string(REGEX MATCH "Table\n(\t\\[ *[0-9]+\\] [^\n]+\n)+" block "${rest}")
  string(REGEX MATCHALL "\\] [^\n]+" entries "${block}")
  set(exports "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\] " "" symbol "${entry}")
    list(APPEND exports ${symbol})
  endforeach()
  if(NOT exports STREQUAL EXPORTS)
    message(FATAL_ERROR "${name} exports '${exports}', expected exactly '${EXPORTS}'")
  endif()
  string(REGEX MATCH "\nName[ \t]+[0-9a-fA-F]+ ([^\n]+)" _ "${table}")
  if(NOT CMAKE_MATCH_1 STREQUAL DLL_NAME)
    message(FATAL_ERROR "${name} calls itself '${CMAKE_MATCH_1}' in its export directory, expected '${DLL_NAME}'")
  endif()
  message(STATUS "${name} exports: ${exports}")
endif()

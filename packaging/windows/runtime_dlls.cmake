# cmake -DSTAGE=<installed tree> -DDIRS=<folders of DLLs, ;-separated> -P runtime_dlls.cmake
# Copies into the tree's top folder every DLL that Kellora.exe, app.dll, the plugins and the QML
# modules load, and what those load in turn, found in DIRS by reading import tables.
#
# Windows matches DLL names without regard to case, and CMake's resolver reports them in lower
# case; on a build machine with a case-sensitive file system it then misses Qt6Core.dll. So the
# resolver only reads the import tables here and the names are looked up in DIRS in any case.
# A name found in none of DIRS is one of the system's own DLLs, listed at the end.
#
# Then every program and DLL of the tree loses its symbol tables and debug sections, which Debian's
# MinGW runtime DLLs carry (its libstdc++ shrinks from 23 MB to 2 MB); export tables stay.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND x86_64-w64-mingw32-objdump)

foreach(dir ${DIRS})
  file(GLOB dlls ${dir}/*.dll)
  foreach(dll ${dlls})
    get_filename_component(name ${dll} NAME)
    string(TOLOWER ${name} key)
    if(NOT DEFINED found_${key})
      set(found_${key} ${dll})
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE modules ${STAGE}/platforms/*.dll ${STAGE}/imageformats/*.dll
  ${STAGE}/iconengines/*.dll ${STAGE}/qml/*.dll)
list(APPEND modules ${STAGE}/app.dll)
foreach(module ${modules})
  get_filename_component(name ${module} NAME)
  string(TOLOWER ${name} key)
  set(copied_${key} TRUE)
endforeach()

set(executables ${STAGE}/Kellora.exe)
set(system "")
while(executables OR modules)
  file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES ${executables}
    LIBRARIES ${modules}
    UNRESOLVED_DEPENDENCIES_VAR names
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-")
  set(executables "")
  set(modules "")
  foreach(name ${names})
    string(TOLOWER ${name} key)
    if(copied_${key})
      continue()
    elseif(DEFINED found_${key})
      file(COPY ${found_${key}} DESTINATION ${STAGE})
      get_filename_component(copied_name ${found_${key}} NAME)
      list(APPEND modules ${STAGE}/${copied_name})
      set(copied_${key} TRUE)
    else()
      list(APPEND system ${key})
    endif()
  endforeach()
endwhile()
list(REMOVE_DUPLICATES system)
list(SORT system)
string(REPLACE ";" " " system "${system}")
message(STATUS "The system's own DLLs: ${system}")

file(GLOB_RECURSE binaries ${STAGE}/*.dll ${STAGE}/*.exe)
execute_process(COMMAND x86_64-w64-mingw32-strip --strip-unneeded ${binaries} COMMAND_ERROR_IS_FATAL ANY)

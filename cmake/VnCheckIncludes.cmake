# Checks that the sources of one folder of the tree include only headers of the folders below it:
#   cmake -DROOT=<tree> -DFOLDER=<folder> -DALLOWED=<folder>,<folder>... -P VnCheckIncludes.cmake
# A header is named by its path's end ("x.h", "query/x.h") or relative to the including file
# ("../x.h"). An include that names a header of the tree outside the allowed folders is a fault;
# one that names no header of the tree (Qt, the system, generated meta-object code) is not
# looked at. Every fault is listed, and the script fails when there is one.

cmake_minimum_required(VERSION 3.24)

if(NOT ROOT OR NOT FOLDER OR NOT ALLOWED)
  message(FATAL_ERROR "usage: cmake -DROOT=<tree> -DFOLDER=<folder> -DALLOWED=<folders> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
get_filename_component(ROOT ${ROOT} ABSOLUTE)
string(REPLACE "," ";" ALLOWED "${ALLOWED}")

# Every header of the tree, under each end of its path: allowed ones and the others. Build
# folders, hidden folders and downloaded packages are not the tree's own.
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${ROOT} ${ROOT}/*)
foreach(entry ${entries})
  if(NOT IS_DIRECTORY ${ROOT}/${entry} OR entry MATCHES "^(\\.|build)")
    continue()
  endif()
  if(EXISTS ${ROOT}/${entry}/CMakeCache.txt)
    continue()
  endif()
  if(entry IN_LIST ALLOWED)
    set(side own)
  else()
    set(side foreign)
  endif()
  file(GLOB_RECURSE headers RELATIVE ${ROOT} ${ROOT}/${entry}/*.h ${ROOT}/${entry}/*.hpp)
  list(FILTER headers EXCLUDE REGEX "/node_modules/")
  foreach(header ${headers})
    set(tail ${header})
    while(tail)
      if(NOT DEFINED "vn_${side}_${tail}")
        set("vn_${side}_${tail}" ${header})
      endif()
      if(NOT tail MATCHES "/")
        break()
      endif()
      string(REGEX REPLACE "^[^/]*/" "" tail "${tail}")
    endwhile()
  endforeach()
endforeach()

set(faults)
file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/${FOLDER}/*.h ${ROOT}/${FOLDER}/*.hpp ${ROOT}/${FOLDER}/*.cpp ${ROOT}/${FOLDER}/*.c)
foreach(source ${sources})
  get_filename_component(dir ${ROOT}/${source} DIRECTORY)
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" name "${line}")
    if(name MATCHES "^\\.")
      # Relative to the including file: where it leads decides.
      get_filename_component(target ${dir}/${name} ABSOLUTE)
      file(RELATIVE_PATH target ${ROOT} ${target})
      string(REGEX REPLACE "/.*" "" top "${target}")
      if(EXISTS ${ROOT}/${target} AND NOT top IN_LIST ALLOWED)
        list(APPEND faults "${source} includes \"${name}\" (${target})")
      endif()
    elseif(EXISTS ${dir}/${name} OR DEFINED "vn_own_${name}")
      continue()
    elseif(DEFINED "vn_foreign_${name}")
      list(APPEND faults "${source} includes \"${name}\" (${vn_foreign_${name}})")
    endif()
  endforeach()
endforeach()

list(JOIN ALLOWED "/, " allowed_text)
if(faults)
  list(JOIN faults "\n  " fault_text)
  message(FATAL_ERROR "${FOLDER}/ may include only headers of ${allowed_text}/:\n  ${fault_text}")
endif()
list(LENGTH sources count)
message(STATUS "${FOLDER}/: the includes of ${count} files name only headers of ${allowed_text}/")

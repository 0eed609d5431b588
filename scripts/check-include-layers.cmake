# Checks that every target of libs/ and src/ includes only its own headers
# and those of the targets it builds on; see cmake/VazuIncludeLayers.cmake,
# which writes the target list this reads.
#
#   cmake -DLAYERS=build/include-layers.cmake -P scripts/check-include-layers.cmake
#
# Each `#include "..."` of a target's sources is looked for beside the file,
# then under every include folder of the build. The header's owner is the
# target whose sources list it, or else the one whose own include folder
# holds it. A header of another target that the including one does not
# build on is an upward (or sideways) include: it is printed, and the check
# fails. Includes that resolve to no file here (generated moc files) are
# not judged.
cmake_minimum_required(VERSION 3.25)
if(NOT LAYERS OR NOT EXISTS "${LAYERS}")
  message(FATAL_ERROR "check-include-layers: no layer file (-DLAYERS=...); configure the build first")
endif()
include(${LAYERS})
if(NOT LAYER_TARGETS)
  message(FATAL_ERROR "check-include-layers: the layer file lists no targets")
endif()

# Which target owns each source file.
foreach(target IN LISTS LAYER_TARGETS)
  foreach(source IN LISTS LAYER_${target}_SOURCES)
    set_property(GLOBAL PROPERTY "owner:${source}" ${target})
  endforeach()
endforeach()

function(owner_of path out)
  get_property(listed GLOBAL PROPERTY "owner:${path}")
  if(listed)
    set(${out} "${listed}" PARENT_SCOPE)
    return()
  endif()
  set(best "")
  set(best_length 0)
  foreach(target IN LISTS LAYER_TARGETS)
    foreach(dir IN LISTS LAYER_${target}_INCLUDES)
      string(LENGTH "${dir}/" length)
      string(SUBSTRING "${path}" 0 ${length} head)
      if(head STREQUAL "${dir}/" AND length GREATER best_length)
        set(best ${target})
        set(best_length ${length})
      endif()
    endforeach()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(problems 0)
set(checked 0)
foreach(target IN LISTS LAYER_TARGETS)
  foreach(source IN LISTS LAYER_${target}_SOURCES)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    get_filename_component(here "${source}" DIRECTORY)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
      set(found "")
      foreach(dir IN ITEMS ${here} ${LAYER_INCLUDE_ROOTS})
        if(EXISTS "${dir}/${name}" AND NOT IS_DIRECTORY "${dir}/${name}")
          get_filename_component(found "${dir}/${name}" ABSOLUTE)
          break()
        endif()
      endforeach()
      if(NOT found)
        continue()
      endif()
      math(EXPR checked "${checked} + 1")
      owner_of("${found}" owner)
      if(NOT owner OR owner STREQUAL target OR owner IN_LIST LAYER_${target}_DEPS)
        continue()
      endif()
      file(RELATIVE_PATH shown "${LAYER_SOURCE_DIR}" "${source}")
      message("${shown}: includes \"${name}\" of ${owner}, which ${target} does not build on")
      math(EXPR problems "${problems} + 1")
    endforeach()
  endforeach()
endforeach()

list(LENGTH LAYER_TARGETS count)
if(problems GREATER 0)
  message(FATAL_ERROR "check-include-layers: ${problems} include(s) above their target's layer")
endif()
message("check-include-layers: ${checked} includes of ${count} targets, each of its own layer or below")

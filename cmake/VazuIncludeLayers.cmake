# The include-layer check: every target of libs/ and src/ may include only
# its own headers and those of the targets it builds on (its link
# dependencies, and theirs through their public ones). All src targets share
# one include root, so an upward include would build; this check is what
# refuses it. The layer order is the targets' own: nothing is listed here.
#
# vazu_include_layers_test() writes what the check needs, per target, to
# ${PROJECT_BINARY_DIR}/include-layers.cmake (its sources, the include
# folders that are its own, the targets it builds on) and adds the ctest
# case IncludeLayers, which runs scripts/check-include-layers.cmake on it.

# Every target defined in `dir` and below.
function(_vazu_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vazu_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The targets among `known` whose headers `target` sees: its link
# dependencies and, through each of those, their public (interface) ones.
function(_vazu_visible_deps target known out)
  get_target_property(direct ${target} LINK_LIBRARIES)
  set(pending)
  foreach(dep IN LISTS direct)
    if(dep IN_LIST known)
      list(APPEND pending ${dep})
    endif()
  endforeach()
  set(seen)
  while(pending)
    list(POP_FRONT pending dep)
    if(dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    get_target_property(public ${dep} INTERFACE_LINK_LIBRARIES)
    foreach(next IN LISTS public)
      # A static library's private dependencies show as $<LINK_ONLY:...>:
      # linked, but their headers are not reached.
      if(next IN_LIST known)
        list(APPEND pending ${next})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(vazu_include_layers_test)
  set(targets)
  get_property(top DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  foreach(dir IN LISTS top)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${dir} NORMALIZE below)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${dir})
    if(NOT below OR NOT relative MATCHES "^(libs|src)/")
      continue()
    endif()
    _vazu_targets_below(${dir} found)
    foreach(target IN LISTS found)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|INTERFACE_LIBRARY|EXECUTABLE)$")
        list(APPEND targets ${target})
      endif()
    endforeach()
  endforeach()

  # An include folder is a target's own when no other target names it (the
  # shared src/ root is nobody's; libs/base/include is base's).
  set(all_includes)
  foreach(target IN LISTS targets)
    get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
    if(includes)
      list(APPEND all_includes ${includes})
    endif()
  endforeach()

  set(text "# Written by cmake/VazuIncludeLayers.cmake: the targets, their sources, own include folders and what they build on.\n")
  string(APPEND text "set(LAYER_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")\n")
  set(roots ${all_includes})
  list(REMOVE_DUPLICATES roots)
  string(APPEND text "set(LAYER_INCLUDE_ROOTS \"${roots}\")\n")
  string(APPEND text "set(LAYER_TARGETS \"${targets}\")\n")
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    set(own_sources)
    foreach(source IN LISTS sources)
      if(IS_ABSOLUTE "${source}" AND source MATCHES "\\.(cpp|h)$")
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${source}" NORMALIZE ours)
        if(ours)
          list(APPEND own_sources ${source})
        endif()
      endif()
    endforeach()
    get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
    set(own_includes)
    foreach(dir IN LISTS includes)
      set(count 0)
      foreach(other IN LISTS all_includes)
        if(other STREQUAL dir)
          math(EXPR count "${count} + 1")
        endif()
      endforeach()
      if(count EQUAL 1)
        list(APPEND own_includes ${dir})
      endif()
    endforeach()
    _vazu_visible_deps(${target} "${targets}" deps)
    string(APPEND text "set(LAYER_${target}_SOURCES \"${own_sources}\")\n")
    string(APPEND text "set(LAYER_${target}_INCLUDES \"${own_includes}\")\n")
    string(APPEND text "set(LAYER_${target}_DEPS \"${deps}\")\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/include-layers.cmake "${text}")

  add_test(NAME IncludeLayers
    COMMAND ${CMAKE_COMMAND} -DLAYERS=${PROJECT_BINARY_DIR}/include-layers.cmake
      -P ${PROJECT_SOURCE_DIR}/scripts/check-include-layers.cmake)
  set_tests_properties(IncludeLayers PROPERTIES LABELS layers TIMEOUT 120)
endfunction()

# The layers of the code, checked: every `#include "DIR/NAME"` of a library's
# (or program's) sources and of the headers beside them must name a header of
# a library it links, directly or through the libraries it links. The table of
# what each may include is taken from the targets themselves (their SOURCES
# and LINK_LIBRARIES), so that CMakeLists.txt is the one place the layers are
# declared; the test `include_layers` (label unit) reads every file and fails
# on the first include that goes against them.
#
# A header belongs to the library whose source of the same name sits beside it
# (`file_set.h` to the library of `file_set.cpp`); one without such a source
# (`run_inputs.h` has its own, `targets.h` too; `table.h` has none) belongs to
# every library with sources in its directory, and a header at the top of
# src/ to the platform library, which every other links.

# Includes that go against the layers today and are being taken out; each is
# "FROM -> TO", FROM and TO each a file of src/ or a directory of it. Remove a
# line with the include it allows.
set(CROPZONE_INCLUDE_ALLOWANCES
)

# Writes into FILE the check's table for the targets TARGETS: for each target,
# its sources and the directories (and files) of src/ it may include.
function(cropzone_write_include_layers file)
  set(targets ${ARGN})
  set(out "set(CROPZONE_LAYER_TARGETS ${targets})\n")
  foreach(target IN LISTS targets)
    # The libraries it links, through theirs: a breadth-first walk.
    set(closure ${target})
    set(queue ${target})
    while(queue)
      list(POP_FRONT queue current)
      get_target_property(links ${current} LINK_LIBRARIES)
      get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
      foreach(link IN LISTS links interface)
        if(TARGET ${link} AND NOT link IN_LIST closure)
          get_target_property(kind ${link} TYPE)
          if(kind STREQUAL "STATIC_LIBRARY" OR kind STREQUAL "INTERFACE_LIBRARY")
            list(APPEND closure ${link})
            list(APPEND queue ${link})
          endif()
        endif()
      endforeach()
    endwhile()
    set(own)
    foreach(library IN LISTS closure)
      get_target_property(kind ${library} TYPE)
      if(kind STREQUAL "INTERFACE_LIBRARY")
        continue()
      endif()
      get_target_property(sources ${library} SOURCES)
      foreach(source IN LISTS sources)
        if(source MATCHES "^src/")
          list(APPEND own ${source})
        endif()
      endforeach()
    endforeach()
    get_target_property(sources ${target} SOURCES)
    set(mine)
    foreach(source IN LISTS sources)
      if(source MATCHES "^src/")
        list(APPEND mine ${source})
      endif()
    endforeach()
    string(MAKE_C_IDENTIFIER "${target}" id)
    string(APPEND out "set(CROPZONE_LAYER_SOURCES_${id} ${mine})\n")
    string(APPEND out "set(CROPZONE_LAYER_LINKED_${id} ${own})\n")
  endforeach()
  string(APPEND out "set(CROPZONE_INCLUDE_ALLOWANCES \"${CROPZONE_INCLUDE_ALLOWANCES}\")\n")
  file(GENERATE OUTPUT ${file} CONTENT "${out}")
endfunction()

# One static library per folder of src/, and a check that runs with every build:
# a file may include headers of its own folder and of the folders its library
# depends on, nothing else. So an include against the layering does not build.
#
#   orv_add_folder_library(<folder> [<folder it depends on>...])
#   orv_check_includes(<target> <source folder> <allowed folder>...)

set(ORV_LAYERING_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_layering.cmake)

function(orv_check_includes target folder)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*.h ${folder}/*.cpp)
  string(MAKE_C_IDENTIFIER "${folder}" stamp_name)
  set(stamp ${CMAKE_BINARY_DIR}/layering/${target}.stamp)
  string(REPLACE ";" "," allowed "${ARGN}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DALLOWED=${allowed} -DSTAMP=${stamp} -P ${ORV_LAYERING_SCRIPT}
    DEPENDS ${files} ${ORV_LAYERING_SCRIPT}
    COMMENT "Checking the includes of ${target}"
    VERBATIM)
  add_custom_target(${target}_layering DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layering)
endfunction()

function(orv_add_folder_library folder)
  set(root ${CMAKE_CURRENT_SOURCE_DIR}/src/${folder})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${root}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/src/app/main\\.cpp$")
  add_library(orv_${folder} STATIC ${sources})
  target_compile_options(orv_${folder} PRIVATE ${ORV_WARNINGS})
  foreach(dependency ${ARGN})
    target_link_libraries(orv_${folder} PUBLIC orv_${dependency})
  endforeach()
  orv_check_includes(orv_${folder} ${root} ${folder} ${ARGN})
endfunction()

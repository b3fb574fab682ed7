# Delay-loaded system DLLs: a DLL named here is loaded the first time one of
# its functions is called instead of when the program starts, so the window
# does not wait for libraries it needs only later (HTTP, cryptography, COM,
# the shell). MinGW-w64's import libraries load at start-up; for each DLL this
# writes a module definition from the names its import library exports and
# builds a delay-load import library from it with dlltool.
#
# orv_delay_load_libraries(<result variable> <dll base name>...) sets the
# result to the targets to link instead of the plain import libraries.
function(orv_delay_load_libraries result)
  if(NOT CMAKE_DLLTOOL OR NOT CMAKE_NM)
    message(FATAL_ERROR "delay loading needs dlltool and nm of the MinGW-w64 toolchain")
  endif()
  set(libraries)
  foreach(dll ${ARGN})
    find_library(ORV_IMPORT_LIBRARY_${dll} NAMES lib${dll}.a ${dll} REQUIRED)
    set(library ${ORV_IMPORT_LIBRARY_${dll}})
    execute_process(COMMAND ${CMAKE_NM} -g ${library} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot read the names of ${library}")
    endif()
    # Functions appear as "T name" beside their "I __imp_name".
    string(REGEX MATCHALL "[0-9a-fA-F]+ I __imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
    set(definition "LIBRARY ${dll}.dll\nEXPORTS\n")
    foreach(import ${imports})
      string(REGEX REPLACE ".* I __imp_" "" name "${import}")
      string(FIND "${symbols}" " T ${name}\n" function)
      if(NOT function EQUAL -1)
        string(APPEND definition "  ${name}\n")
      endif()
    endforeach()
    set(folder ${CMAKE_BINARY_DIR}/delay_load)
    file(MAKE_DIRECTORY ${folder})
    file(WRITE ${folder}/${dll}.def.new "${definition}")
    configure_file(${folder}/${dll}.def.new ${folder}/${dll}.def COPYONLY)
    set(output ${folder}/lib${dll}_delay.a)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_DLLTOOL} --input-def ${folder}/${dll}.def --dllname ${dll}.dll --output-delaylib ${output}
      DEPENDS ${folder}/${dll}.def
      COMMENT "delay-load import library for ${dll}.dll")
    add_custom_target(orv_delay_${dll} DEPENDS ${output})
    add_library(orv_delay_load_${dll} STATIC IMPORTED GLOBAL)
    set_target_properties(orv_delay_load_${dll} PROPERTIES IMPORTED_LOCATION ${output})
    add_dependencies(orv_delay_load_${dll} orv_delay_${dll})
    list(APPEND libraries orv_delay_load_${dll})
  endforeach()
  set(${result} ${libraries} PARENT_SCOPE)
endfunction()

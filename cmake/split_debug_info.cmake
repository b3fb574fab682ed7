# Moves a program's DWARF debug information into a file of its own beside it,
# <program>.debug, which debuggers find through the program's .gnu_debuglink.
#
# The debug sections are sections of the image like any other. MinGW aligns
# sections in the file to 512 bytes, less than a page, so Wine cannot map the
# image from the file and reads every section into memory as the program
# starts: for the updater some twenty megabytes of working set that nothing
# ever reads.
function(orv_split_debug_info target)
  if(NOT CMAKE_OBJCOPY)
    return()
  endif()
  set(program $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${program} ${program}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=${program}.debug ${program}
    VERBATIM)
endfunction()

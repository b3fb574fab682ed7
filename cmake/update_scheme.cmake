# Checks the UpdateScheme setting while configuring: "http" or "https" (any
# letter case), given to the program in lower case as ORV_UPDATE_SCHEME.

function(orv_check_update_scheme)
  string(STRIP "${UpdateScheme}" scheme)
  string(TOLOWER "${scheme}" scheme)
  if(NOT scheme STREQUAL "http" AND NOT scheme STREQUAL "https")
    message(FATAL_ERROR "UpdateScheme must be http or https, not \"${UpdateScheme}\".")
  endif()
  set(ORV_UPDATE_SCHEME "${scheme}" PARENT_SCOPE)
endfunction()

# The build identity (src/base/build_identity.h): one generated source per
# version and key list. The program's own is the static library orv_identity,
# which every program links; a program given another identity's source among
# its own sources takes that one instead, since the linker then never needs
# the library's.

# Sets `out_var` to the generated source of an identity named `name`. The
# update scheme, "http" or "https", is the build's (ORV_UPDATE_SCHEME) unless given.
function(orv_build_identity_source out_var name version keys)
  set(ORV_IDENTITY_VERSION "${version}")
  set(ORV_IDENTITY_KEYS "${keys}")
  if(ARGC GREATER 4)
    set(ORV_IDENTITY_SCHEME "${ARGV4}")
  else()
    set(ORV_IDENTITY_SCHEME "${ORV_UPDATE_SCHEME}")
  endif()
  set(source ${CMAKE_BINARY_DIR}/generated/build_identity_${name}.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/build_identity.cpp.in ${source} @ONLY)
  set(${out_var} ${source} PARENT_SCOPE)
endfunction()

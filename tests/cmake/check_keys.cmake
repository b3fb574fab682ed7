# Runs the build's key-setting check alone, as configuring would:
#   cmake -DUpdatePublicKey=... [-DORV_ALLOW_TEST_KEY=ON] [-DUpdateMinimumSequence=N] [-DUpdateScheme=S]
#         -P check_keys.cmake
if(NOT DEFINED UpdateMinimumSequence)
  set(UpdateMinimumSequence 0)
endif()
# Keys arrive separated by "|" (see release_keys_test.cmake).
string(REPLACE "|" ";" UpdatePublicKey "${UpdatePublicKey}")
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/release_keys.cmake)
orv_check_release_keys()
message(STATUS "keys: ${ORV_PUBLIC_KEYS}, tool only: ${ORV_TOOL_ONLY}")
if(DEFINED UpdateScheme)
  include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/update_scheme.cmake)
  orv_check_update_scheme()
  message(STATUS "scheme: ${ORV_UPDATE_SCHEME}")
endif()

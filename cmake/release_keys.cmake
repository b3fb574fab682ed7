# Checks the UpdatePublicKey setting while configuring: one or more keys
# separated by ";", each base64 of 64 bytes (X then Y). The public test key of
# tests/keys is refused unless ORV_ALLOW_TEST_KEY is on, so that no release
# build trusts a key whose private half is published.

set(ORV_TEST_PUBLIC_KEY_FILE ${CMAKE_CURRENT_LIST_DIR}/../tests/keys/test-release-key.public)

function(orv_check_release_keys)
  # At most 15 digits keeps it below 2^50, the largest sequence the updater reads.
  if(NOT UpdateMinimumSequence MATCHES "^[0-9]+$" OR UpdateMinimumSequence MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]")
    message(FATAL_ERROR "UpdateMinimumSequence must be a whole number of at most 15 digits.")
  endif()
  set(ORV_PUBLIC_KEYS "" PARENT_SCOPE)
  set(ORV_TOOL_ONLY OFF PARENT_SCOPE)
  if(UpdatePublicKey STREQUAL "")
    if(NOT ORV_INSTALL_UNVERIFIED_FILES)
      # A publisher's first build comes before the first key: it makes the
      # tool that creates the key, and no updater that would trust nobody.
      message(WARNING "UpdatePublicKey is not set: this build makes orv-release alone, no updater. Make the key "
                      "pair with it (orv-release keygen --out publisher.key prints the public key), then configure "
                      "again with -DUpdatePublicKey=<the printed public key> (several keys are separated by \";\"). "
                      "A development build that installs unsigned files: -DORV_INSTALL_UNVERIFIED_FILES=ON.")
      set(ORV_TOOL_ONLY ON PARENT_SCOPE)
    endif()
    return()
  endif()
  file(READ ${ORV_TEST_PUBLIC_KEY_FILE} test_key)
  string(STRIP "${test_key}" test_key)
  set(keys "")
  foreach(key ${UpdatePublicKey})
    string(STRIP "${key}" key)
    # 64 bytes are 88 base64 characters, the last two "=", and the last data
    # character carries two bits followed by four zero bits.
    string(LENGTH "${key}" length)
    if(NOT length EQUAL 88 OR NOT key MATCHES "^[A-Za-z0-9+/]+[AQgw]==$")
      message(FATAL_ERROR "UpdatePublicKey: \"${key}\" is not a public key (base64 of 64 bytes, as orv-release keygen prints it).")
    endif()
    if(key STREQUAL test_key AND NOT ORV_ALLOW_TEST_KEY)
      message(FATAL_ERROR "UpdatePublicKey holds the test key of tests/keys, whose private half is public. "
                          "Use your own key, or configure with -DORV_ALLOW_TEST_KEY=ON for tests and demos only.")
    endif()
    list(APPEND keys "${key}")
  endforeach()
  # The keys as the program reads them, without blanks.
  set(ORV_PUBLIC_KEYS "${keys}" PARENT_SCOPE)
endfunction()

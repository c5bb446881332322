# The launchers of the end-to-end tests. Each is built as the launcher is, except that the host
# it talks to is named when it starts (tests/e2e/E2eBuildSettings.cpp), so that every test serves
# on a free port of its own and never on the port of scripts/run's demo host: corvane-e2e with
# the build's own version and key, and a "1.1" and a "1.2" launcher that trust a publisher key
# made here, at configure time, in the build folder (never in the source tree). The program
# entry is compiled once for all of them.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Svg WebEngineWidgets)
find_program(CORVANE_OPENSSL openssl REQUIRED)
set(E2E_PUBLISHER_PEM ${CMAKE_BINARY_DIR}/e2e-selfupdate-publisher.pem)
if(NOT EXISTS ${E2E_PUBLISHER_PEM})
  execute_process(COMMAND ${CORVANE_OPENSSL} genpkey -algorithm ed25519 -out ${E2E_PUBLISHER_PEM}
                  RESULT_VARIABLE _genpkey_result)
  if(NOT _genpkey_result EQUAL 0)
    message(FATAL_ERROR "cannot make the end-to-end publisher key")
  endif()
  file(CHMOD ${E2E_PUBLISHER_PEM} PERMISSIONS OWNER_READ OWNER_WRITE)
endif()
# The raw public key is the last 32 bytes of its DER form.
execute_process(COMMAND ${CORVANE_OPENSSL} pkey -in ${E2E_PUBLISHER_PEM} -pubout -outform DER
                        -out ${CMAKE_BINARY_DIR}/e2e-selfupdate-publisher.der
                RESULT_VARIABLE _pubout_result)
if(NOT _pubout_result EQUAL 0)
  message(FATAL_ERROR "cannot read the end-to-end publisher key")
endif()
file(READ ${CMAKE_BINARY_DIR}/e2e-selfupdate-publisher.der _der_hex HEX)
string(LENGTH "${_der_hex}" _der_length)
math(EXPR _key_start "${_der_length} - 64")
string(SUBSTRING "${_der_hex}" ${_key_start} 64 E2E_PUBLISHER_KEY)

add_library(corvane_e2e_main OBJECT ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
target_link_libraries(corvane_e2e_main PRIVATE corvane_app corvane_qt)

# corvane_e2e_launcher(NAME VERSION PUBLISHER_KEY)
function(corvane_e2e_launcher name version key)
  set(CORVANE_VERSION ${version})
  set(CORVANE_PUBLISHER_KEY "${key}")
  configure_file(${CMAKE_SOURCE_DIR}/src/support/BuildConfig.h.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${name}/BuildConfig.h @ONLY)
  add_executable(${name} $<TARGET_OBJECTS:corvane_e2e_main>
                         ${CMAKE_CURRENT_SOURCE_DIR}/E2eBuildSettings.cpp)
  target_include_directories(${name} BEFORE PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name})
  target_link_libraries(${name} PRIVATE corvane_app corvane_qt)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(${name} corvane-scripthost corvane-sign)
endfunction()

corvane_e2e_launcher(corvane-e2e ${CORVANE_VERSION} "${CORVANE_PUBLISHER_KEY}")
corvane_e2e_launcher(corvane-e2e-v11 1.1 ${E2E_PUBLISHER_KEY})
corvane_e2e_launcher(corvane-e2e-v12 1.2 ${E2E_PUBLISHER_KEY})

# The headless patcher built the same way, for the end-to-end runs that compare it with the
# window against a host on a port of the test's own.
add_executable(corvane-patch-e2e ${CMAKE_SOURCE_DIR}/tools/patch/main.cpp
                                 ${CMAKE_CURRENT_SOURCE_DIR}/E2eBuildSettings.cpp)
target_include_directories(corvane-patch-e2e BEFORE PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/corvane-e2e
                                                         ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(corvane-patch-e2e PRIVATE corvane_patchtool)
set_target_properties(corvane-patch-e2e PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

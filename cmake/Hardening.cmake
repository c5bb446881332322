# Debian's hardening flags, as dpkg-buildflags gives them to a package build: stack protector,
# format-string checks, fortified libc calls, a read-only relocation table bound at start-up
# (bind-now), and position-independent executables. Every build gets them, so the tests run the
# binaries that the package ships. The optimisation and debug flags stay the build type's, and
# the file-prefix map is left out: it would only hide the sources from a debugger of this build.
option(CORVANE_HARDENING "build with Debian's hardening flags from dpkg-buildflags" ON)
if(NOT CORVANE_HARDENING OR CORVANE_SANITIZE OR CORVANE_FUZZ)
  return()
endif()

find_program(CORVANE_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT CORVANE_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "dpkg-buildflags (package dpkg-dev) not found; "
                      "configure with -DCORVANE_HARDENING=OFF to build without hardening")
endif()

function(corvane_debian_flags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${CORVANE_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g|O.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

corvane_debian_flags(CPPFLAGS _hardening_cppflags)
corvane_debian_flags(CXXFLAGS _hardening_cxxflags)
corvane_debian_flags(LDFLAGS _hardening_ldflags)

# The fortified calls need the optimiser; glibc warns about every file of an unoptimised build.
foreach(flag IN LISTS _hardening_cppflags)
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  else()
    add_compile_options(${flag})
  endif()
endforeach()
add_compile_options(${_hardening_cxxflags})
add_link_options(${_hardening_ldflags})

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

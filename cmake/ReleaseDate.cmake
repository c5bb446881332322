# The moment the package's dated papers name (its changelog, the AppStream release, the manual
# pages): SOURCE_DATE_EPOCH when the builder sets it, else the last commit's time, else the time
# the changelog template was last changed. It never is the time of configuring, so a package
# made again from the same sources says the same dates.
set(CORVANE_RELEASE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(CORVANE_RELEASE_EPOCH STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE CORVANE_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _git_result ERROR_QUIET)
    if(NOT _git_result EQUAL 0)
      set(CORVANE_RELEASE_EPOCH "")
    endif()
    # A new commit moves the date: configuring runs again when HEAD's log grows.
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} rev-parse
                            --path-format=absolute --git-path logs/HEAD
                    OUTPUT_VARIABLE _head_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_head_log AND EXISTS ${_head_log})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_head_log})
    endif()
  endif()
endif()
if(NOT CORVANE_RELEASE_EPOCH MATCHES "^[0-9]+$")
  file(TIMESTAMP ${CMAKE_SOURCE_DIR}/packaging/changelog.in CORVANE_RELEASE_EPOCH "%s" UTC)
endif()

# Sets `out` to the release moment in `format` (string(TIMESTAMP)'s), in UTC.
function(corvane_release_date out format)
  set(_given "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${CORVANE_RELEASE_EPOCH})
  string(TIMESTAMP _date "${format}" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${_given}")
  set(${out} ${_date} PARENT_SCOPE)
endfunction()

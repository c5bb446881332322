# Install-time step: makes the manual page of one program from its --help and --version and
# installs it compressed. Set before it runs: CORVANE_MAN_PROGRAM (the built program),
# CORVANE_MAN_SUMMARY (its one-line description), CORVANE_MAN_SECTIONS (help2man's include file
# with the sections --help lacks), CORVANE_MAN_EPOCH (the release moment, the page's date),
# CORVANE_MAN_FOLDER (where the page is made) and CORVANE_MAN_DESTINATION (the man1 folder
# under the prefix).
get_filename_component(_name ${CORVANE_MAN_PROGRAM} NAME)
set(_page ${CORVANE_MAN_FOLDER}/${_name}.1)
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${CORVANE_MAN_EPOCH}
                        help2man --no-info --name ${CORVANE_MAN_SUMMARY}
                        --include ${CORVANE_MAN_SECTIONS} --output ${_page}
                        ${CORVANE_MAN_PROGRAM}
                RESULT_VARIABLE _help2man_result)
if(NOT _help2man_result EQUAL 0)
  message(FATAL_ERROR "cannot make the manual page of ${_name}")
endif()
execute_process(COMMAND gzip -9nf ${_page} RESULT_VARIABLE _gzip_result)
if(NOT _gzip_result EQUAL 0)
  message(FATAL_ERROR "cannot compress the manual page of ${_name}")
endif()
file(INSTALL ${_page}.gz DESTINATION ${CORVANE_MAN_DESTINATION})

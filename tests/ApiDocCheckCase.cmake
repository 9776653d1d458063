# One case of the reference checks' own test: makes a copy of the checked-in
# notes or page with one fault in it, runs orv_apidoc --check on the copy and
# expects it to fail with the line that names the fault.
#
#   cmake -DTOOL=... -DSOURCE=<repo> -DWORK=<folder> -DMODE=script|scene
#         -DFAULT=drop-line|add-line|change-page|empty-scene -DTEXT=... -DEXPECT=... -P ApiDocCheckCase.cmake
#
# drop-line removes the notes line starting with TEXT, add-line appends TEXT to
# the notes, change-page appends TEXT to the page, empty-scene loads a scene
# file holding only the root element instead of the fixture.
foreach(var TOOL SOURCE WORK MODE FAULT EXPECT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ApiDocCheckCase: ${var} not set")
  endif()
endforeach()

if(MODE STREQUAL "script")
  set(notes_name script-api.txt)
  set(page_name script-api.md)
else()
  set(notes_name scene-file.txt)
  set(page_name scene-file.md)
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
configure_file("${SOURCE}/docs/src/${notes_name}" "${WORK}/${notes_name}" COPYONLY)
configure_file("${SOURCE}/docs/${page_name}" "${WORK}/${page_name}" COPYONLY)
set(notes "${WORK}/${notes_name}")
set(page "${WORK}/${page_name}")
set(scenes "${SOURCE}/docs/src/every-element.oxs")

if(FAULT STREQUAL "drop-line")
  file(READ "${notes}" content)
  string(FIND "${content}" "\n${TEXT}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "ApiDocCheckCase: no notes line starts with '${TEXT}'")
  endif()
  math(EXPR start "${at} + 1")
  string(SUBSTRING "${content}" ${start} -1 rest)
  string(FIND "${rest}" "\n" end)
  string(SUBSTRING "${content}" 0 ${at} before)
  string(SUBSTRING "${rest}" ${end} -1 after)
  file(WRITE "${notes}" "${before}${after}")
elseif(FAULT STREQUAL "add-line")
  file(APPEND "${notes}" "${TEXT}\n")
elseif(FAULT STREQUAL "change-page")
  file(APPEND "${page}" "${TEXT}\n")
elseif(FAULT STREQUAL "empty-scene")
  set(scenes "${WORK}/empty.oxs")
  file(WRITE "${scenes}" "<?xml version=\"1.0\"?>\n<oxS version=\"1.6\" name=\"empty\"/>\n")
else()
  message(FATAL_ERROR "ApiDocCheckCase: unknown FAULT ${FAULT}")
endif()

if(MODE STREQUAL "script")
  execute_process(COMMAND "${TOOL}" script --check "${notes}" "${page}"
                  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
else()
  execute_process(COMMAND "${TOOL}" scene --check "${notes}" "${page}" ${scenes}
                  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET WORKING_DIRECTORY "${WORK}")
endif()
if(result EQUAL 0)
  message(FATAL_ERROR "orv_apidoc ${MODE} --check passed with the fault (${FAULT} ${TEXT})")
endif()
string(FIND "${errors}" "${EXPECT}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "orv_apidoc ${MODE} --check failed (${result}) without saying \"${EXPECT}\":\n${errors}")
endif()
file(REMOVE_RECURSE "${WORK}")

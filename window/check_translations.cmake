# Runs lupdate over the window's sources into a copy of each translation file (WORK_DIR) and
# fails when the copy has a text without a finished translation: one new in the sources, one
# marked unfinished, or one whose translation is empty. The files in translations/ stay as they
# are. Writes STAMP when every file is complete.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(missing "")
foreach(ts ${TS_FILES})
  get_filename_component(name "${ts}" NAME)
  set(copy "${WORK_DIR}/${name}")
  file(COPY_FILE "${ts}" "${copy}")
  execute_process(
    COMMAND "${LUPDATE}" -silent -locations none -no-obsolete -I "${INCLUDE_DIR}" "${SOURCES_DIR}"
            -ts "${copy}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lupdate failed on ${copy}: ${out}${err}")
  endif()
  file(READ "${copy}" text)
  # One list element per message (a ";" in a text is kept out of the way first).
  string(REPLACE ";" "&#59;" text "${text}")
  string(REPLACE "</message>" ";" messages "${text}")
  foreach(message ${messages})
    if(NOT message MATCHES "<source>")
      continue()
    endif()
    if(message MATCHES "type=\"unfinished\"" OR message MATCHES "<translation></translation>"
       OR message MATCHES "<numerusform></numerusform>")
      string(REGEX REPLACE ".*<source>([^<]*)</source>.*" "\\1" source "${message}")
      string(APPEND missing "\n  ${name}: \"${source}\"")
    endif()
  endforeach()
endforeach()
if(missing)
  message(FATAL_ERROR "Texts of the window without a finished translation (add them to the file "
                      "in translations/ with lupdate, translate them, and remove type=\"unfinished\"):"
                      "${missing}")
endif()
file(TOUCH "${STAMP}")

# Runs tivora-expand over items.rs and compares what it prints with the
# expected files; the file name in messages is given relative to this folder.
execute_process(
  COMMAND ${EXPAND} items.rs
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE status)
file(READ ${CMAKE_CURRENT_LIST_DIR}/items.stdout want_out)
file(READ ${CMAKE_CURRENT_LIST_DIR}/items.stderr want_err)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "exit status ${status}, expected 1")
endif()
if(NOT out STREQUAL want_out)
  message(FATAL_ERROR "standard output differs:\n${out}")
endif()
if(NOT err STREQUAL want_err)
  message(FATAL_ERROR "standard error differs:\n${err}")
endif()

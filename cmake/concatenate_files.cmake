# Writes files one after another into one, byte for byte.
# Run as: cmake -DOUTPUT=<file> -DINPUTS=<file;file;...> -P concatenate_files.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${INPUTS} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "cannot concatenate ${INPUTS} into ${OUTPUT}")
endif()

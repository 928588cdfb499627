# Runs a replay program with a temporary folder of its own and fails when anything is left
# in it afterwards: a target's scratch files go when the replay returns from main.
#   cmake -DREPLAY=<program> -DCORPUS=<folder> -DSCRATCH=<folder> -P replay_leaves_nothing.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${SCRATCH} ${REPLAY} ${CORPUS}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${REPLAY} failed: ${status}")
endif()
file(GLOB left ${SCRATCH}/*)
file(REMOVE_RECURSE ${SCRATCH})
if(left)
  message(FATAL_ERROR "left behind in the temporary folder: ${left}")
endif()

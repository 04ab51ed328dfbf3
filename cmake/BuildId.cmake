# Run at every build (cmake -P): writes OUTPUT, a header defining HALVERY_BUILD_ID as
# BUILD_ID when given, else the source's commit when SOURCE_DIR is a git checkout and
# GIT names git, else as empty. The file is rewritten only when its text changes, so
# what includes it is recompiled only then.
if(NOT BUILD_ID AND GIT)
  execute_process(COMMAND "${GIT}" rev-parse --short=12 HEAD
                  WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_VARIABLE BUILD_ID OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(_text "#define HALVERY_BUILD_ID \"${BUILD_ID}\"\n")
set(_old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
endif()
if(NOT _old STREQUAL _text)
  file(WRITE "${OUTPUT}" "${_text}")
endif()

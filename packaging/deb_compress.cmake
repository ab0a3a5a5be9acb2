# Run by CPack on its staging folder before it makes the package: Debian keeps manual
# pages and changelogs gzipped, without a name or a time stamp in the header (gzip -9n).
# The staging folder is CPack's own copy, so `cmake --install` still gives plain files.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER staged INCLUDE REGEX "/share/(man/man6/snowhold(-scores)?\\.6|doc/snowhold/changelog)$")
list(LENGTH staged count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "expected the two manual pages and the changelog in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}, found: ${staged}")
endif()
foreach(path ${staged})
  execute_process(COMMAND gzip -9nf "${path}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${path}")
  endif()
endforeach()

# Labels for the test groups a contributor runs apart (ctest -L NAME):
#   fast     the core's tests that load no image, video or classifier library at start-up
#   media    the tests of the media module's own code, which link those libraries in
#   window   the window's QTest programs and the screenshot program
#   root     tests that mount scratch volumes, drop to an ordinary user or run a program in a memory
#            control group of their own, and skip unless run as root
#   browser  the review page in headless Chromium
#
# talonby_label_root_tests(TARGET LABEL SOURCES...) adds "root" beside LABEL to every test of
# TARGET whose body (from its TEST or TEST_F line to the next) makes a scratch volume or runs a
# piece as an ordinary user or makes a memory control group. It takes effect when ctest reads the
# discovered tests, after them.
function(talonby_label_root_tests target label)
  set(names)
  foreach(src ${ARGN})
    file(STRINGS ${src} lines)
    set(current "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^TEST(_F)?\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\\)")
        set(current "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
      elseif(line MATCHES "^TEST_P\\(")
        set(current "")
      elseif(NOT current STREQUAL "" AND line MATCHES "ScratchVolume::|runUnprivileged\\(|MemoryGroup [a-z]+\\(")
        list(APPEND names ${current})
        set(current "")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(script "")
  foreach(name ${names})
    string(APPEND script "set_tests_properties(\"${name}\" PROPERTIES LABELS \"${label};root\")\n")
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_root_labels.cmake)
  file(WRITE ${out} "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${out})
endfunction()

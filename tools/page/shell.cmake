# A page's markup as the page is built from it: its comments and indentation are
# for its readers, not for every visitor's download (emscripten's HTML minifier
# is not in Debian's package). tubes_page_shell(SOURCE OUTPUT) writes the copy
# without them, and the build is configured again when SOURCE changes.
function(tubes_page_shell source output)
  file(READ ${source} shell)
  string(REGEX REPLACE "<!--([^-]|-[^-])*-->\n?" "" shell "${shell}")
  string(REGEX REPLACE "[ ]*/\\*([^*]|\\*[^/])*\\*/\n?" "" shell "${shell}")
  string(REGEX REPLACE "\n[ ]+" "\n" shell "${shell}")
  file(WRITE ${output} "${shell}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

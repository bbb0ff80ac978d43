# Writes a GResource description listing every file under DIST (compressed),
# then compiles it into C source OUT_C; files are replaced only when changed,
# so an unchanged page set does not rebuild the launcher.
#   cmake -DDIST=<dir> -DWORK=<dir> -DOUT_C=<file> -DCOMPILER=<glib-compile-resources> -P PagesResource.cmake
if(NOT IS_DIRECTORY "${DIST}" OR NOT EXISTS "${DIST}/index.html")
  message(FATAL_ERROR "page set ${DIST} has no index.html: build the pages first")
endif()
file(GLOB_RECURSE files RELATIVE "${DIST}" LIST_DIRECTORIES false "${DIST}/*")
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/molvarin/pages\">\n")
foreach(f IN LISTS files)
  string(REPLACE "&" "&amp;" f_xml "${f}")
  string(REPLACE "<" "&lt;" f_xml "${f_xml}")
  string(REPLACE ">" "&gt;" f_xml "${f_xml}")
  string(APPEND xml "    <file compressed=\"true\">${f_xml}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/pages.gresource.xml.new" "${xml}")
execute_process(
  COMMAND "${COMPILER}" --sourcedir=${DIST} --target=${WORK}/pages.c.new --generate-source --c-name=molvarin_pages
          "${WORK}/pages.gresource.xml.new"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed for ${DIST}")
endif()
file(COPY_FILE "${WORK}/pages.c.new" "${OUT_C}" ONLY_IF_DIFFERENT)

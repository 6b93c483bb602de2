# cmake -DPAGE=<markdown file> -DOUT=<source file> -P ExtractSample.cmake
#
# Writes the first C++ block of a page to a source file, so that the page's sample is compiled as it stands.
file(READ ${PAGE} page)
string(FIND "${page}" "```cpp\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no C++ block")
endif()
math(EXPR start "${start} + 7")
string(SUBSTRING "${page}" ${start} -1 rest)
string(FIND "${rest}" "\n```" end)
math(EXPR end "${end} + 1")
string(SUBSTRING "${rest}" 0 ${end} sample)
file(WRITE ${OUT}.new "${sample}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)

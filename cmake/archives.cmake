# Static libraries are thin archives: they name their objects instead of
# holding copies, so a build keeps each object once on disk (the sanitizer
# build's libraries were about 2 GB of copies) and making one needs no more
# memory than its index. Both gold and GNU ld read them.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qc --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> q --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

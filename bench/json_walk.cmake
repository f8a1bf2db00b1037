# The model reader's peer in bench/side-by-side: a simdjson DOM parse and a full walk.
find_package(simdjson REQUIRED)
bench_side(json_walk SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_walk.cpp DEPS simdjson::simdjson)

bench_target(tree_json SOURCES ${CMAKE_CURRENT_LIST_DIR}/tree_json_bench.cpp DEPS zrl_syntax)

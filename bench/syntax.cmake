bench_target(syntax SOURCES ${CMAKE_CURRENT_LIST_DIR}/syntax_bench.cpp DEPS zrl_syntax)

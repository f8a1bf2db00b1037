bench_target(suggest SOURCES ${CMAKE_CURRENT_LIST_DIR}/suggest_bench.cpp DEPS zrl_sema)

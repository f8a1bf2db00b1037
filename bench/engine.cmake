bench_target(engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp DEPS zrl_engine)

bench_target(engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp DEPS zrl_engine)
# One run of the engine or of a plain loop with the same arithmetic, for bench/side-by-side.
bench_side(engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_side.cpp DEPS zrl_engine zrl_ir)

fuzz_target(render ${CMAKE_CURRENT_LIST_DIR}/render_fuzz.cpp DEPS zrl_diagnostics)

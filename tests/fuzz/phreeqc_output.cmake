fuzz_target(phreeqc_output ${CMAKE_CURRENT_LIST_DIR}/phreeqc_output_fuzz.cpp DEPS zrl_engine)

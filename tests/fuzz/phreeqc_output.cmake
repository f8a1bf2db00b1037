fuzz_target(phreeqc_output ${CMAKE_CURRENT_LIST_DIR}/phreeqc_output_fuzz.cpp
            DEPS zrl_engine zrl_ir zrl_sema zrl_syntax zrl_diagnostics base)
# The static C++ library must follow every project library on the link line.
target_link_libraries(fuzz_phreeqc_output PRIVATE -Wl,--push-state,-Bstatic -lc++ -lc++abi -Wl,--pop-state)

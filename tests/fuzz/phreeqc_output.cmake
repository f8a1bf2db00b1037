# Every library is named so that the static C++ library follows them all on the link line.
fuzz_target(phreeqc_output ${CMAKE_CURRENT_LIST_DIR}/phreeqc_output_fuzz.cpp
            DEPS zrl_engine zrl_ir zrl_sema zrl_syntax zrl_diagnostics base)

# Every library is named so that the static C++ library follows them all on the link line.
fuzz_target(model_reader ${CMAKE_CURRENT_LIST_DIR}/model_reader_fuzz.cpp
            DEPS zrl_ir zrl_sema zrl_syntax zrl_diagnostics base)

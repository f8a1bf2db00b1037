fuzz_target(model_reader ${CMAKE_CURRENT_LIST_DIR}/model_reader_fuzz.cpp DEPS zrl_ir)
# The static libc++ must follow every project library that needs it on the link line.
target_link_libraries(fuzz_model_reader PRIVATE zrl_ir zrl_sema zrl_syntax zrl_diagnostics base
                      -Wl,--push-state,-Bstatic -lc++ -lc++abi -Wl,--pop-state)

fuzz_target(model_reader ${CMAKE_CURRENT_LIST_DIR}/model_reader_fuzz.cpp DEPS zrl_ir)

# Reading a large model file, beside nlohmann::json::parse of the same text.
find_package(nlohmann_json REQUIRED)
bench_target(model_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_reader_bench.cpp
             DEPS zrl_ir nlohmann_json::nlohmann_json)
